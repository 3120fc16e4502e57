// The bytes of every body the fault server sends: byte i of a body is patternByte(i), so a reader
// can check any range of it without a copy of the whole.
#pragma once

#include <cstdint>
#include <string>

namespace faultserver {

inline char patternByte(std::uint64_t offset) { return static_cast<char>((offset * 7 + offset / 251) % 256); }

inline std::string patternBytes(std::uint64_t offset, std::uint64_t length) {
  std::string bytes(length, '\0');
  for (std::uint64_t i = 0; i < length; ++i) bytes[i] = patternByte(offset + i);
  return bytes;
}

}  // namespace faultserver
