// New UUIDs in their text form, in place of UuidCreate and UuidToString.
#pragma once

#include <string>

namespace platform {

// A new random UUID as 36 lower-case characters: groups of 8, 4, 4, 4 and 12 hexadecimal digits
// joined by "-", no braces. libuuid always makes one (from the kernel's random source, else its
// own generator), so this cannot fail.
std::string newUuidText();

}  // namespace platform
