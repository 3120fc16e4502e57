// UTF-8 encoding and decoding of one code point, shared by every text conversion of the system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Appends the UTF-8 bytes of `code` (a scalar value up to U+10FFFF) to `out`.
void appendUtf8(std::string& out, char32_t code);

// Decodes the sequence at the start of `text` (not empty) into `code`: its length in bytes, or 0 when it
// is malformed (overlong forms, surrogates and values above U+10FFFF are malformed).
std::size_t decodeUtf8(std::string_view text, char32_t& code);

}  // namespace platform
