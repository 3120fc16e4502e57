// Base64 with the standard alphabet, "=" padding and no line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends the text of `length` bytes to `out`; answers the text's length, 0 for no input.
std::size_t base64Encode(const std::uint8_t* bytes, std::size_t length, std::string& out);

// Decodes groups of four characters until the first "=" or any character outside the alphabet; a
// final group of two or three characters gives one or two bytes. A null text or a length that is
// not a multiple of 4 gives nothing. Answers the number of bytes in `out`; 0 means failure.
std::size_t base64Decode(const char* text, std::size_t length, std::vector<std::uint8_t>& out);
