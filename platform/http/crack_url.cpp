#include "platform/http/crack_url.h"

#include "platform/base/win_error.h"
#include "platform/http/ascii_text.h"
#include "platform/http/host_port.h"
#include "platform/http/http_errors.h"

namespace platform::http {
namespace {

std::optional<CrackedUrl> refuse(Win32Error error) {
  setLastError(error);
  return std::nullopt;
}

std::optional<Scheme> schemeOf(std::string_view name) {
  if (equalsIgnoringCase(name, "http")) return Scheme::Http;
  if (equalsIgnoringCase(name, "https")) return Scheme::Https;
  return std::nullopt;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::uint16_t defaultPort(Scheme scheme) { return scheme == Scheme::Https ? 443 : 80; }

std::optional<CrackedUrl> crackUrl(std::string_view url, bool decode) {
  std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return refuse(kErrorInvalidUrl);
  std::optional<Scheme> scheme = schemeOf(url.substr(0, separator));
  if (!scheme) return refuse(kErrorInvalidUrl);
  CrackedUrl cracked;
  cracked.scheme = *scheme;
  std::string_view rest = url.substr(separator + 3);
  std::size_t pathStart = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, pathStart);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::optional<HostPort> server = parseHostPort(authority, defaultPort(cracked.scheme));
  if (!server) return refuse(kErrorInvalidUrl);
  cracked.host = std::move(server->host);
  cracked.port = server->port;
  std::string_view path = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  path = path.substr(0, path.find('#'));
  cracked.path = decode ? percentDecoded(path) : std::string(path);
  if (cracked.path.empty() || cracked.path.front() != '/') cracked.path.insert(0, "/");
  if (cracked.host.size() > kMaxHostLength || cracked.path.size() > kMaxPathLength)
    return refuse(kErrorInsufficientBuffer);
  return cracked;
}

}  // namespace platform::http
