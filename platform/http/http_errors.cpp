#include "platform/http/http_errors.h"

#include <openssl/x509_vfy.h>

#include <array>
#include <utility>

namespace platform::http {
namespace {

// Results that come from our own checks (cancellation, refused redirects) never reach this table;
// the transfer reports those itself. A reply that is not HTTP at all is refused by libcurl as an
// unsupported protocol (HTTP/0.9): the URL's scheme was checked before the transfer started.
constexpr std::array<std::pair<CURLcode, Win32Error>, 30> kCurlErrors{{
    {CURLE_UNSUPPORTED_PROTOCOL, kErrorInvalidServerResponse},
    {CURLE_URL_MALFORMAT, kErrorInvalidUrl},
    {CURLE_COULDNT_RESOLVE_PROXY, kErrorNameNotResolved},
    {CURLE_COULDNT_RESOLVE_HOST, kErrorNameNotResolved},
    {CURLE_COULDNT_CONNECT, kErrorCannotConnect},
    {CURLE_WEIRD_SERVER_REPLY, kErrorInvalidServerResponse},
    {CURLE_PARTIAL_FILE, kErrorConnectionError},
    {CURLE_READ_ERROR, kErrorConnectionError},
    {CURLE_OUT_OF_MEMORY, kErrorNotEnoughMemory},
    {CURLE_OPERATION_TIMEDOUT, kErrorTimeout},
    {CURLE_SSL_CONNECT_ERROR, kErrorSecureFailure},
    {CURLE_ABORTED_BY_CALLBACK, kErrorOperationCancelled},
    {CURLE_TOO_MANY_REDIRECTS, kErrorRedirectFailed},
    {CURLE_GOT_NOTHING, kErrorInvalidServerResponse},
    {CURLE_SSL_ENGINE_NOTFOUND, kErrorSecureFailure},
    {CURLE_SSL_ENGINE_SETFAILED, kErrorSecureFailure},
    {CURLE_SEND_ERROR, kErrorConnectionError},
    {CURLE_RECV_ERROR, kErrorConnectionError},
    {CURLE_SSL_CERTPROBLEM, kErrorSecureFailure},
    {CURLE_SSL_CIPHER, kErrorSecureFailure},
    {CURLE_PEER_FAILED_VERIFICATION, kErrorSecureFailure},
    {CURLE_BAD_CONTENT_ENCODING, kErrorInvalidServerResponse},
    {CURLE_SSL_CACERT_BADFILE, kErrorSecureFailure},
    {CURLE_SSL_SHUTDOWN_FAILED, kErrorSecureFailure},
    {CURLE_SSL_CRL_BADFILE, kErrorSecureFailure},
    {CURLE_SSL_ISSUER_ERROR, kErrorSecureFailure},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, kErrorSecureFailure},
    {CURLE_SSL_INVALIDCERTSTATUS, kErrorSecureFailure},
    {CURLE_PROXY, kErrorCannotConnect},
    {CURLE_SSL_CLIENTCERT, kErrorSecureFailure},
}};

}  // namespace

Win32Error winHttpErrorFromCurl(CURLcode code) {
  if (code == CURLE_OK) return kErrorSuccess;
  for (const auto& [curl, error] : kCurlErrors)
    if (curl == code) return error;
  return kErrorInternal;
}

std::uint32_t secureFailureFlags(CURLcode code, long verifyResult) {
  if (code != CURLE_PEER_FAILED_VERIFICATION) return kSecureFlagSecurityChannelError;
  switch (verifyResult) {
    // libcurl checks the host name before it records OpenSSL's result, which then keeps its
    // initial value (1, "not verified"): the name was refused.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return kSecureFlagCertCnInvalid;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED: return kSecureFlagCertDateInvalid;
    case X509_V_ERR_CERT_REVOKED: return kSecureFlagCertRevoked;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_UNTRUSTED: return kSecureFlagInvalidCa;
    default: return kSecureFlagInvalidCert;
  }
}

}  // namespace platform::http
