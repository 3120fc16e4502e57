#include "platform/http/host_port.h"

#include <charconv>

namespace platform::http {

std::optional<HostPort> parseHostPort(std::string_view text, std::uint16_t defaultPort) {
  HostPort result;
  std::string_view port;
  bool hasPort = false;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    result.host = std::string(text.substr(1, close - 1));
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    hasPort = !rest.empty();
    if (hasPort) port = rest.substr(1);
  } else {
    std::size_t colon = text.rfind(':');
    result.host = std::string(text.substr(0, colon));
    hasPort = colon != std::string_view::npos;
    if (hasPort) port = text.substr(colon + 1);
  }
  if (result.host.empty()) return std::nullopt;
  result.port = defaultPort;
  if (!hasPort) return result;
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
    return std::nullopt;
  result.port = static_cast<std::uint16_t>(value);
  return result;
}

std::string bracketedHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace platform::http
