// The proxy text of the service client's requests and the WinHTTP proxy-list parser behind it, fed
// the way the programs feed them: the user's proxy text from the environment (up to the input's
// first NUL), and the input's lines as the answers automatic proxy discovery hands over. The text
// either gives goes to a session as its named proxy.
#include "fuzz/fuzz_sandbox.h"
#include "platform/http/auto_proxy.h"
#include "platform/http/http_session.h"
#include "platform/http/proxy_list.h"
#include "platform/http/user_proxy_config.h"
#include "serviceclient/proxy_text.h"

#include <cstdlib>

namespace {

using namespace platform::http;

constexpr char kUrl[] = "https://client.test/package.zip";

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

// The proxy text `config` gives, handed to a session as the service client hands it.
void openSessionFor(const UserProxyConfig& config, std::string_view answers) {
  std::string proxyText;
  bool found = resolveAutoProxy(proxyText, kUrl, config,
                                [answers] { return std::make_unique<ScriptedDiscovery>(answers); });
  if (!found) return;
  zjqfuzz::require(!proxyText.empty() && proxyText.size() <= kMaxProxyTextLength,
                   "a proxy text has 1 to 255 characters");
  Session::open("ZJQFuzz", ProxyInfo{ProxyAccess::Named, proxyText}, SessionMode::Asynchronous);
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
  if (std::optional<ProxyServer> server = selectProxy(user.proxy))
    zjqfuzz::require(!server->host.empty() && server->port != 0, "a chosen proxy has a host and a port");
  openSessionFor(user, text);

  UserProxyConfig detecting;
  detecting.autoDetect = true;
  openSessionFor(detecting, text);
  return 0;
}
