// The proxy settings of a session, read by the transport for every request: the user's automatic
// configuration, or a server and port given by the caller, and the credentials for the proxy.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kProxyFieldBytes = 257;  // 256 characters and the terminator

struct ProxyDetails {
  std::uint8_t automatic = 1;  // 1: the user's configuration; 0: server and port below
  std::int32_t port = 0;
  char server[kProxyFieldBytes] = {};
  char userName[kProxyFieldBytes] = {};
  char password[kProxyFieldBytes] = {};
};

// Copies `text` into `field`, cut to 256 characters; null copies the empty text.
void copyProxyField(char (&field)[kProxyFieldBytes], const char* text);
