// ASCII text helpers of the protocol: case-insensitive names (schemes, header names, authentication
// schemes) and blanks around header values.
#pragma once

#include <strings.h>

#include <string_view>

namespace platform::http {

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// `text` without the blanks, tabs and line ends around it.
inline std::string_view trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

}  // namespace platform::http
