// Proxy discovery through libproxy.
#include "platform/base/win_error.h"
#include "platform/http/auto_proxy.h"

#include <proxy.h>

namespace platform::http {
namespace {

struct FactoryDeleter {
  void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};

struct AnswerDeleter {
  void operator()(char** proxies) const { px_proxy_factory_free_proxies(proxies); }
};

class LibproxyDiscovery final : public ProxyDiscovery {
 public:
  explicit LibproxyDiscovery(pxProxyFactory* factory) : factory_(factory) {}

  std::vector<std::string> proxiesFor(const std::string& url) override {
    std::unique_ptr<char*, AnswerDeleter> answer(px_proxy_factory_get_proxies(factory_.get(), url.c_str()));
    std::vector<std::string> proxies;
    for (char** entry = answer.get(); entry && *entry; ++entry) proxies.emplace_back(*entry);
    return proxies;
  }

 private:
  std::unique_ptr<pxProxyFactory, FactoryDeleter> factory_;
};

}  // namespace

std::unique_ptr<ProxyDiscovery> makeLibproxyDiscovery() {
  pxProxyFactory* factory = px_proxy_factory_new();
  if (!factory) {
    setLastError(kErrorAutoProxyServiceError);
    return nullptr;
  }
  return std::make_unique<LibproxyDiscovery>(factory);
}

}  // namespace platform::http
