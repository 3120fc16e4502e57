// The WinHTTP proxy-list syntax: entries separated by ";" or blanks, each "[scheme=][scheme://]host[:port]".
// The requests of this system are https requests: the first entry without "scheme=" or with
// "https=" is the proxy. A proxy is always spoken to in plain HTTP, as WinHTTP does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

struct ProxyServer {
  std::string host;  // without brackets for an IPv6 literal
  std::uint16_t port = 80;

  // "host:port", with brackets around an IPv6 literal.
  std::string text() const;
};

// The chosen entry of `list`; nothing when no entry qualifies or parses.
std::optional<ProxyServer> selectProxy(std::string_view list);

}  // namespace platform::http
