// The machine's identifier as this system hands it to another party: the application-specific id
// that libsystemd derives from /etc/machine-id with this system's own application id. machine-id(5)
// asks that the raw id never leave the machine; the derived one is stable for the machine and tells
// nothing about the raw one.
#pragma once

#include <string>

namespace platform {

// 32 lower-case hexadecimal digits; empty when the machine has no usable machine id.
std::string applicationMachineId();

}  // namespace platform
