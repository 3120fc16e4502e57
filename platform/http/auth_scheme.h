// The authentication schemes (WINHTTP_AUTH_SCHEME_*) the facade can answer a proxy with, as
// libcurl knows them. Basic and Digest are always there; NTLM and Negotiate when the libcurl in
// use was built with them; Passport never.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::http {

// libcurl's CURLAUTH_* value of `scheme`; nothing when libcurl cannot speak it.
std::optional<unsigned long> curlAuthOf(std::uint32_t scheme);

inline bool authSchemeAvailable(std::uint32_t scheme) { return curlAuthOf(scheme).has_value(); }

}  // namespace platform::http
