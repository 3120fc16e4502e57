// "host[:port]" and "[v6-literal][:port]" as URLs and proxy lists write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

struct HostPort {
  std::string host;  // without brackets
  std::uint16_t port = 0;
};

// Nothing for an empty host, an unclosed bracket or a port outside 1..65535; `defaultPort` when
// the text names no port.
std::optional<HostPort> parseHostPort(std::string_view text, std::uint16_t defaultPort);

// The host as a URL or proxy text writes it: an IPv6 literal in brackets.
std::string bracketedHost(const std::string& host);

}  // namespace platform::http
