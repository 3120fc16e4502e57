#include "serviceclient/proxy_text.h"

#include "serviceclient/tyx_log.h"

#include <optional>
#include <string_view>

namespace {

using platform::http::ProxyAccess;

// The proxy of the user's proxy text for an https request: what follows "https=", or the whole
// text when it names no scheme; after any "scheme://" and the blanks that follow it.
std::optional<std::string> proxyOfUserText(std::string_view text) {
  std::size_t https = text.find("https=");
  if (https != std::string_view::npos) text.remove_prefix(https + 6);
  else if (text.find('=') != std::string_view::npos) return std::nullopt;  // entries for other schemes only
  if (std::size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  while (text.starts_with(' ')) text.remove_prefix(1);
  if (text.empty() || text.starts_with(':') || text.size() > kMaxProxyTextLength) return std::nullopt;
  return std::string(text);
}

// The proxy a PAC script or detection names for `url`.
std::optional<std::string> discoveredProxy(const std::string& url, const platform::http::UserProxyConfig& config,
                                           const ProxyDiscoveryOpener& openDiscovery) {
  platform::http::AutoProxyOptions options;
  if (!config.autoConfigUrl.empty()) options.autoConfigUrl = config.autoConfigUrl;
  else if (config.autoDetect) options.autoDetect = true;
  else return std::nullopt;
  std::unique_ptr<platform::http::ProxyDiscovery> discovery = openDiscovery();
  if (!discovery) return std::nullopt;
  std::optional<platform::http::ProxyInfo> proxy = platform::http::proxyForUrl(*discovery, url, options);
  if (!proxy || proxy->access != ProxyAccess::Named || proxy->proxy.empty() ||
      proxy->proxy.size() > kMaxProxyTextLength)
    return std::nullopt;
  return proxy->proxy;
}

}  // namespace

void formatManualProxy(std::string& out, const ProxyDetails& settings) {
  out.clear();
  if (settings.server[0] == '\0' || settings.port == 0) return;
  tyxLog(kTyxLogInfo, "     proxy server  : %s", settings.server);
  tyxLog(kTyxLogInfo, "     proxy port    : %d", settings.port);
  std::string text = std::string(settings.server) + ":" + std::to_string(settings.port);
  if (text.size() > kMaxProxyTextLength) {
    tyxLog(kTyxLogError, "Proxy server and port are longer than %zu characters; no proxy is used.",
           kMaxProxyTextLength);
    return;
  }
  out = std::move(text);
}

bool resolveAutoProxy(std::string& out, const std::string& url) {
  return resolveAutoProxy(out, url, platform::http::currentUserProxyConfig(), &platform::http::makeLibproxyDiscovery);
}

bool resolveAutoProxy(std::string& out, const std::string& url, const platform::http::UserProxyConfig& config,
                      const ProxyDiscoveryOpener& openDiscovery) {
  out.clear();
  std::optional<std::string> proxy =
      config.proxy.empty() ? discoveredProxy(url, config, openDiscovery) : proxyOfUserText(config.proxy);
  if (!proxy) return false;
  out = std::move(*proxy);
  return true;
}
