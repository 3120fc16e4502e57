#include "platform/http/auto_proxy.h"

#include "platform/base/win_error.h"
#include "platform/http/proxy_list.h"

#include <string_view>

namespace platform::http {
namespace {

// One libproxy answer as proxy information; nothing for a kind of proxy WinHTTP cannot use.
std::optional<ProxyInfo> fromDiscovered(std::string_view answer) {
  if (answer.starts_with("direct://")) return ProxyInfo{ProxyAccess::NoProxy, {}};
  if (!answer.starts_with("http://") && !answer.starts_with("https://")) return std::nullopt;
  std::optional<ProxyServer> server = selectProxy(answer);
  if (!server) return std::nullopt;
  return ProxyInfo{ProxyAccess::Named, server->text()};
}

}  // namespace

std::optional<ProxyInfo> proxyForUrl(ProxyDiscovery& discovery, const std::string& url,
                                     const AutoProxyOptions& options) {
  if (!options.autoDetect && options.autoConfigUrl.empty()) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  for (const std::string& answer : discovery.proxiesFor(url))
    if (std::optional<ProxyInfo> info = fromDiscovered(answer)) return info;
  setLastError(kErrorAutodetectionFailed);
  return std::nullopt;
}

}  // namespace platform::http
