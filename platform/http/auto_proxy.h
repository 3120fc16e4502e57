// Automatic proxy resolution (WinHttpGetProxyForUrl): which proxy, if any, serves a URL according
// to proxy discovery (WPAD) or a PAC script. The discovery itself is libproxy's, behind a small
// interface; libproxy takes the PAC script and the discovery rules from its own configuration
// sources (environment, desktop settings), since it has no call that takes a PAC URL.
#pragma once

#include "platform/base/win_error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {

inline constexpr Win32Error kErrorAutoProxyServiceError = 12178;
inline constexpr Win32Error kErrorAutodetectionFailed = 12180;

struct AutoProxyOptions {
  bool autoDetect = false;
  std::string autoConfigUrl;
};

// How a request reaches its server (WINHTTP_PROXY_INFO without a bypass list).
enum class ProxyAccess { Default, NoProxy, Named };

struct ProxyInfo {
  ProxyAccess access = ProxyAccess::Default;
  std::string proxy;  // a proxy list for Named
};

// The proxies a discovery source offers for a URL, best first, as libproxy writes them:
// "direct://", "http://host:port", "socks://host:port", ...
class ProxyDiscovery {
 public:
  virtual ~ProxyDiscovery() = default;
  virtual std::vector<std::string> proxiesFor(const std::string& url) = 0;
};

// Discovery through libproxy; null with the last error 12178 when libproxy cannot start.
std::unique_ptr<ProxyDiscovery> makeLibproxyDiscovery();

// The proxy for `url`: NoProxy when discovery says direct, Named with "host:port" for an HTTP proxy.
// Nothing with the last error set: 87 when the options ask for neither detection nor a script,
// 12180 when discovery offers nothing usable (no answer, or only proxies we cannot speak to).
std::optional<ProxyInfo> proxyForUrl(ProxyDiscovery& discovery, const std::string& url,
                                     const AutoProxyOptions& options);

}  // namespace platform::http
