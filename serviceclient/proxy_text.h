// Which proxy a request names: the session's own server and port, or the current user's proxy
// configuration (the proxy text of the user's settings, else a PAC script or proxy detection).
// The proxy text is a proxy list of at most 255 characters; empty means no named proxy.
#pragma once

#include "platform/http/auto_proxy.h"
#include "platform/http/user_proxy_config.h"
#include "serviceclient/proxy_details.h"

#include <functional>
#include <memory>
#include <string>

inline constexpr std::size_t kMaxProxyTextLength = 255;

// "server:port" from the settings; empty when either is missing, or when the text would be longer
// than a proxy text can be.
void formatManualProxy(std::string& out, const ProxyDetails& settings);

using ProxyDiscoveryOpener = std::function<std::unique_ptr<platform::http::ProxyDiscovery>()>;

// The proxy text for `url` by the current user's configuration; true when one was found.
bool resolveAutoProxy(std::string& out, const std::string& url);

// The same with a given configuration; `openDiscovery` is called only when the configuration has
// no proxy text but a PAC script or detection, and may answer null (no proxy).
bool resolveAutoProxy(std::string& out, const std::string& url, const platform::http::UserProxyConfig& config,
                      const ProxyDiscoveryOpener& openDiscovery);
