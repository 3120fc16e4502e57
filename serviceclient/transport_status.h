// The transport status: every outcome of one HTTP request of the service client as one small
// integer. The session's requests report a status n other than 0 as 256 + n.
#pragma once

#include "platform/base/win_error.h"

inline constexpr int kTransportDone = 0;                   // the answer (possibly empty) was delivered
inline constexpr int kTransportCancelled = 1;              // the request's cancel event was signalled
inline constexpr int kTransportTimedOut = 2;               // neither completion nor cancel in time
inline constexpr int kTransportNoEvent = 5;                // the cancel event could not be created
inline constexpr int kTransportCredentialsRefused = 8;     // the proxy credentials were invalid parameters
inline constexpr int kTransportBadText = 9;                // URL or proxy credentials not usable
inline constexpr int kTransportClientError = 10;           // HTTP 400 to 499 other than 407
inline constexpr int kTransportServerError = 11;           // HTTP 500 to 599
inline constexpr int kTransportSystemError = 161;          // any other system error
inline constexpr int kTransportNoMemory = 162;             // system error 8
inline constexpr int kTransportHttpError = 163;            // another HTTP-layer error
inline constexpr int kTransportInvalidUrl = 177;           // 12005
inline constexpr int kTransportNameNotResolved = 178;      // 12007
inline constexpr int kTransportSecureFailure = 179;        // 12175
inline constexpr int kTransportProxyAuthRequired = 190;    // 407 without proxy credentials
inline constexpr int kTransportProxyAuthRefused = 191;     // 407 although credentials were given

// The status of a system or HTTP-layer error number; logs the number unless it is 0.
int mapWinHttpError(platform::Win32Error error);
