// The WinHTTP proxy-list parser, fed the way the programs feed it: the user's proxy text from the
// environment (up to the input's first NUL) as a session takes it, and the input's lines as the
// answers automatic proxy discovery hands over.
#include "fuzz/fuzz_sandbox.h"
#include "platform/http/auto_proxy.h"
#include "platform/http/http_session.h"
#include "platform/http/proxy_list.h"
#include "platform/http/user_proxy_config.h"

#include <cstdlib>

namespace {

using namespace platform::http;

class ScriptedDiscovery : public ProxyDiscovery {
 public:
  explicit ScriptedDiscovery(std::string_view text) {
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = std::min(text.find('\n', start), text.size());
      answers_.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  std::vector<std::string> proxiesFor(const std::string&) override { return answers_; }

 private:
  std::vector<std::string> answers_;
};

void requireUsable(const std::optional<ProxyServer>& server) {
  if (server) zjqfuzz::require(!server->host.empty() && server->port != 0, "a chosen proxy has a host and a port");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox();  // the proxy settings are read from its settings file
  for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zjqfuzz::inputText(data, size);
  std::string userText(text.substr(0, text.find('\0')));
  setenv("https_proxy", userText.c_str(), 1);
  UserProxyConfig user = currentUserProxyConfig();
  requireUsable(selectProxy(user.proxy));
  Session::open("ZJQFuzz", ProxyInfo{ProxyAccess::Named, user.proxy}, SessionMode::Synchronous);

  ScriptedDiscovery discovery(text);
  std::optional<ProxyInfo> discovered = proxyForUrl(discovery, "https://client.test/package.zip", {true, ""});
  if (discovered && discovered->access == ProxyAccess::Named)
    zjqfuzz::require(!discovered->proxy.empty(), "a discovered proxy is named");
  return 0;
}
