// The proxy of a download: the user's configuration (a named proxy, a PAC script or discovery) and
// the scheme that answers a proxy's 407.
#include "download/engine_log.h"
#include "download/http_downloader.h"
#include "platform/http/auth_scheme.h"
#include "platform/http/log_masking.h"
#include "platform/http/response_headers.h"
#include "platform/http/user_proxy_config.h"

using namespace platform::http;

bool HttpDownloader::resolveProxy(ProxyInfo& out, const std::string& url, bool bypassAutoDetect) {
  out = ProxyInfo{};
  UserProxyConfig config = currentUserProxyConfig();
  AutoProxyOptions options;
  if (config.autoDetect && !bypassAutoDetect) {
    options.autoDetect = true;
  } else if (!config.autoConfigUrl.empty()) {
    options.autoConfigUrl = config.autoConfigUrl;
  } else {
    if (!config.proxy.empty()) {
      engineLog().trace("Using manually set proxy on the machine - %s", proxyTextForLog(config.proxy).c_str());
      out = ProxyInfo{ProxyAccess::Named, config.proxy};
    }
    if (bypassAutoDetect) engineLog().trace("Client Setting : Auto Detect Proxy Setting BY PASSED");
    return true;
  }
  std::unique_ptr<ProxyDiscovery> discovery = makeLibproxyDiscovery();
  std::optional<ProxyInfo> found = discovery ? proxyForUrl(*discovery, url, options) : std::nullopt;
  if (found) {
    out = *found;
    return true;
  }
  platform::Win32Error error = platform::lastError();
  classifyWindowsError(error);
  engineLog().error("", "Failed to get the user proxy settings. Error is %d. Ignoring the proxy setting in this case.",
                    static_cast<int>(error));
  return false;
}

// The strongest scheme the proxy offers and libcurl speaks; Basic only when nothing else is offered.
bool HttpDownloader::selectProxyAuthScheme() {
  engineLog().trace("Response from proxy server is : ");
  logResponseHeaders();
  std::shared_ptr<Request> request = currentRequest();
  std::optional<AuthSchemes> schemes = request ? request->authSchemes() : std::nullopt;
  if (!schemes) {
    classifyWindowsError(platform::lastError());
    return false;
  }
  preferences_->proxyAuthScheme = 0;
  for (std::uint32_t scheme : {kAuthSchemeNegotiate, kAuthSchemeNtlm, kAuthSchemeDigest, kAuthSchemeBasic}) {
    if ((schemes->supported & scheme) != 0 && authSchemeAvailable(scheme)) {
      preferences_->proxyAuthScheme = scheme;
      break;
    }
  }
  return true;
}
