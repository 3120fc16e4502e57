// A URL as the value of a fault-script key (location=URL): its ":", "/", "?" and "=" escaped.
#pragma once

#include <string>

namespace faultserver {

inline std::string escapedForQuery(const std::string& url) {
  std::string out;
  for (char c : url) {
    switch (c) {
      case ':': out += "%3A"; break;
      case '/': out += "%2F"; break;
      case '?': out += "%3F"; break;
      case '=': out += "%3D"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace faultserver
