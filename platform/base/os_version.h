// The running system's version.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The kernel release text, e.g. "6.1.0-18-amd64".
std::optional<std::string> kernelRelease();

}  // namespace platform
