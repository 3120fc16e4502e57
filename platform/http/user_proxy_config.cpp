#include "platform/http/user_proxy_config.h"

#include "platform/files/settings.h"

#include <cstdlib>

namespace platform::http {
namespace {

std::string firstVariable(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* value = std::getenv(name); value && *value) return value;
  return {};
}

}  // namespace

UserProxyConfig currentUserProxyConfig() {
  UserProxyConfig config;
  config.proxy = firstVariable({"https_proxy", "HTTPS_PROXY"});
  if (config.proxy.empty()) config.proxy = firstVariable({"all_proxy", "ALL_PROXY"});
  config.autoConfigUrl = settingText("http.proxyAutoConfigUrl", "");
  config.autoDetect = settingInteger("http.proxyAutoDetect", 0) != 0;
  return config;
}

}  // namespace platform::http
