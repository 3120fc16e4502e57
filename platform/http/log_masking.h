// Header blocks and proxy texts as logs may show them: what could let someone else act as the
// user (cookies, credentials, the query of a signed URL) is replaced by "****".
#pragma once

#include <string>
#include <string_view>

namespace platform::http {

inline constexpr std::string_view kMaskedText = "****";

// `raw` (a status line and "Name: value" lines, each ended by CR LF) with the values of Set-Cookie,
// Authorization and Proxy-Authorization masked, and in every other value the query after a "?"
// masked up to the next blank, comma, semicolon, quote or angle bracket.
std::string headersForLog(std::string_view raw);

// A proxy list with the user information before any "@" masked.
std::string proxyTextForLog(std::string_view proxy);

}  // namespace platform::http
