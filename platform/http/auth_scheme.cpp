#include "platform/http/auth_scheme.h"

#include "platform/http/response_headers.h"

#include <curl/curl.h>

namespace platform::http {
namespace {

bool curlHas(int feature) { return (curl_version_info(CURLVERSION_NOW)->features & feature) != 0; }

}  // namespace

std::optional<unsigned long> curlAuthOf(std::uint32_t scheme) {
  switch (scheme) {
    case kAuthSchemeBasic: return CURLAUTH_BASIC;
    case kAuthSchemeDigest: return CURLAUTH_DIGEST;
    case kAuthSchemeNtlm:
      if (curlHas(CURL_VERSION_NTLM)) return CURLAUTH_NTLM;
      break;
    case kAuthSchemeNegotiate:
      if (curlHas(CURL_VERSION_SPNEGO)) return CURLAUTH_NEGOTIATE;
      break;
  }
  return std::nullopt;
}

}  // namespace platform::http
