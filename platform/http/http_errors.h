// The WinHTTP error numbers the HTTP facade reports, and the one table that maps libcurl's results
// to them, so the callers' error tables carry over unchanged.
#pragma once

#include "platform/base/win_error.h"

#include <curl/curl.h>

#include <cstdint>

namespace platform::http {

inline constexpr Win32Error kErrorTimeout = 12002;
inline constexpr Win32Error kErrorInternal = 12004;
inline constexpr Win32Error kErrorInvalidUrl = 12005;
inline constexpr Win32Error kErrorNameNotResolved = 12007;
inline constexpr Win32Error kErrorOperationCancelled = 12017;
inline constexpr Win32Error kErrorIncorrectHandleState = 12019;
inline constexpr Win32Error kErrorCannotConnect = 12029;
inline constexpr Win32Error kErrorConnectionError = 12030;
inline constexpr Win32Error kErrorHeaderNotFound = 12150;
inline constexpr Win32Error kErrorInvalidServerResponse = 12152;
inline constexpr Win32Error kErrorRedirectFailed = 12156;
inline constexpr Win32Error kErrorSecureFailure = 12175;
inline constexpr Win32Error kErrorInsufficientBuffer = 122;

// The flags of a secure-failure notification (WINHTTP_CALLBACK_STATUS_FLAG_*).
inline constexpr std::uint32_t kSecureFlagInvalidCert = 0x00000002;
inline constexpr std::uint32_t kSecureFlagCertRevoked = 0x00000004;
inline constexpr std::uint32_t kSecureFlagInvalidCa = 0x00000008;
inline constexpr std::uint32_t kSecureFlagCertCnInvalid = 0x00000010;
inline constexpr std::uint32_t kSecureFlagCertDateInvalid = 0x00000020;
inline constexpr std::uint32_t kSecureFlagSecurityChannelError = 0x80000000;

// The WinHTTP number of a libcurl result; 0 for CURLE_OK, 12004 for a result the table lacks.
Win32Error winHttpErrorFromCurl(CURLcode code);

// The secure-failure flags of a failed TLS connection: from OpenSSL's verification result when the
// peer's certificate was refused, else a channel error.
std::uint32_t secureFailureFlags(CURLcode code, long verifyResult);

}  // namespace platform::http
