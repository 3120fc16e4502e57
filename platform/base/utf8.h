// UTF-8 encoding of one code point, shared by every text conversion of the system.
#pragma once

#include <string>

namespace platform {

// Appends the UTF-8 bytes of `code` (a scalar value up to U+10FFFF) to `out`.
void appendUtf8(std::string& out, char32_t code);

}  // namespace platform
