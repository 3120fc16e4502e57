// The current user's proxy configuration, in place of the Internet settings WinHTTP reads:
// the proxy text from https_proxy (or HTTPS_PROXY), else all_proxy (or ALL_PROXY); the PAC URL and
// auto-detection from the settings "http.proxyAutoConfigUrl" and "http.proxyAutoDetect" (0 or 1).
// Bypass lists are not part of it: the callers ignore them.
#pragma once

#include <string>

namespace platform::http {

struct UserProxyConfig {
  std::string proxy;          // a WinHTTP proxy list, or empty
  std::string autoConfigUrl;  // a PAC script's URL, or empty
  bool autoDetect = false;    // discover the proxy (WPAD)
};

UserProxyConfig currentUserProxyConfig();

}  // namespace platform::http
