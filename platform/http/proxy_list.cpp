#include "platform/http/proxy_list.h"

#include "platform/http/ascii_text.h"
#include "platform/http/host_port.h"

namespace platform::http {
namespace {

// "host[:port]", possibly with user information before it and a "/..." path after it, both dropped.
std::optional<ProxyServer> parseServer(std::string_view text) {
  text = text.substr(0, text.find('/'));
  if (std::size_t at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  std::optional<HostPort> server = parseHostPort(text, 80);
  if (!server) return std::nullopt;
  return ProxyServer{std::move(server->host), server->port};
}

std::optional<ProxyServer> parseEntry(std::string_view entry) {
  if (std::size_t equals = entry.find('='); equals != std::string_view::npos) {
    if (!equalsIgnoringCase(entry.substr(0, equals), "https")) return std::nullopt;
    entry.remove_prefix(equals + 1);
  }
  if (std::size_t separator = entry.find("://"); separator != std::string_view::npos) {
    std::string_view scheme = entry.substr(0, separator);
    if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) return std::nullopt;
    entry.remove_prefix(separator + 3);
  }
  return parseServer(entry);
}

}  // namespace

std::string ProxyServer::text() const { return bracketedHost(host) + ":" + std::to_string(port); }

std::optional<ProxyServer> selectProxy(std::string_view list) {
  constexpr std::string_view kSeparators = "; \t\r\n";
  std::size_t position = 0;
  while (position < list.size()) {
    std::size_t start = list.find_first_not_of(kSeparators, position);
    if (start == std::string_view::npos) break;
    std::size_t end = list.find_first_of(kSeparators, start);
    std::string_view entry = list.substr(start, end == std::string_view::npos ? end : end - start);
    if (std::optional<ProxyServer> server = parseEntry(entry)) return server;
    position = end;
  }
  return std::nullopt;
}

}  // namespace platform::http
