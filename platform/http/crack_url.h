// The URL split the callers know as WinHttpCrackUrl: scheme, host, port and path of an http(s) URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

enum class Scheme { Http, Https };

inline constexpr std::size_t kMaxHostLength = 255;
inline constexpr std::size_t kMaxPathLength = 1023;

struct CrackedUrl {
  Scheme scheme = Scheme::Http;
  std::string host;     // without brackets for an IPv6 literal
  std::uint16_t port;   // the scheme's default when the URL names none
  std::string path;     // from the first "/" after the host, with any query; "/" when empty
};

// Splits `url`; with `decode`, %XX escapes of the path become the bytes they stand for.
// Nothing with the last error set: 12005 for anything but an http or https URL with a host and a
// valid port, 122 for a host over 255 or a path over 1023 characters.
std::optional<CrackedUrl> crackUrl(std::string_view url, bool decode);

// The default port of the scheme: 80 or 443.
std::uint16_t defaultPort(Scheme scheme);

}  // namespace platform::http
