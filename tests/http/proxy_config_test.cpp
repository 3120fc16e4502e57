// The proxy configuration: WinHTTP proxy lists, the user's proxy settings from the environment and
// the settings file, and automatic resolution through a discovery source (a fake, and libproxy
// reading the environment).
#include "platform/base/win_error.h"
#include "platform/http/auto_proxy.h"
#include "platform/http/proxy_list.h"
#include "platform/http/user_proxy_config.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace platform::http;

struct ListCase {
  const char* list;
  const char* chosen;  // null: no entry qualifies
};

TEST(ProxyListTest, TheFirstEntryForHttpsOrForEverySchemeWins) {
  const std::vector<ListCase> cases = {
      {"127.0.0.1:3128", "127.0.0.1:3128"},
      {"proxy.example", "proxy.example:80"},
      {"http=a.example:1;https=b.example:2", "b.example:2"},
      {"http=a.example:1 https=b.example:2", "b.example:2"},
      {"  ;; http=a.example:1 ;\tHTTPS=b.example:2 ; ", "b.example:2"},
      {"ftp=f.example:21;c.example:3;https=b.example:2", "c.example:3"},
      {"https=http://b.example:2", "b.example:2"},
      {"http://c.example:8080", "c.example:8080"},
      {"https://c.example:8443/", "c.example:8443"},
      {"HTTP://c.example", "c.example:80"},
      {"user:secret@d.example:8", "d.example:8"},
      {"[::1]:8080", "[::1]:8080"},
      {"[fe80::1]", "[fe80::1]:80"},
      {"socks=s.example:1080;e.example:5", "e.example:5"},
      {"socks://s.example:1080;e.example:5", "e.example:5"},
      {"http=a.example:1", nullptr},
      {"http=a.example:1;ftp=f.example:21", nullptr},
      {"", nullptr},
      {" ; ", nullptr},
      {":80", nullptr},
      {"g.example:0", nullptr},
      {"g.example:65536", nullptr},
      {"g.example:8o", nullptr},
      {"[::1", nullptr},
  };
  for (const ListCase& entry : cases) {
    SCOPED_TRACE(entry.list);
    std::optional<ProxyServer> chosen = selectProxy(entry.list);
    if (!entry.chosen) {
      EXPECT_FALSE(chosen) << chosen->text();
      continue;
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->text(), entry.chosen);
  }
}

// Sets environment variables for one test and puts back what was there.
class EnvironmentOverride {
 public:
  explicit EnvironmentOverride(std::map<std::string, std::optional<std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~EnvironmentOverride() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

struct VariablesCase {
  std::optional<std::string> httpsLower, httpsUpper, allLower, allUpper;
  const char* proxy;
};

TEST(UserProxyConfigTest, ProxyTextComesFromHttpsProxyElseAllProxy) {
  const std::vector<VariablesCase> cases = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
      {"http://a.example:1", "http://b.example:2", "c.example:3", "d.example:4", "http://a.example:1"},
      {std::nullopt, "http://b.example:2", "c.example:3", std::nullopt, "http://b.example:2"},
      {"", std::nullopt, "c.example:3", "d.example:4", "c.example:3"},
      {std::nullopt, std::nullopt, std::nullopt, "d.example:4", "d.example:4"},
  };
  zjqtest::Sandbox sandbox;
  for (const VariablesCase& entry : cases) {
    SCOPED_TRACE(entry.proxy);
    EnvironmentOverride environment({{"https_proxy", entry.httpsLower},
                                     {"HTTPS_PROXY", entry.httpsUpper},
                                     {"all_proxy", entry.allLower},
                                     {"ALL_PROXY", entry.allUpper},
                                     {"http_proxy", "http://never.example:9"}});
    UserProxyConfig config = currentUserProxyConfig();
    EXPECT_EQ(config.proxy, entry.proxy);
    EXPECT_EQ(config.autoConfigUrl, "");
    EXPECT_FALSE(config.autoDetect);
  }
}

TEST(UserProxyConfigTest, AutoConfigUrlAndDetectionComeFromTheSettings) {
  zjqtest::Sandbox sandbox;
  sandbox.writeSettings("http.proxyAutoConfigUrl = http://wpad.example/proxy.pac\nhttp.proxyAutoDetect = 1\n");
  UserProxyConfig config = currentUserProxyConfig();
  EXPECT_EQ(config.autoConfigUrl, "http://wpad.example/proxy.pac");
  EXPECT_TRUE(config.autoDetect);
}

class FakeDiscovery final : public ProxyDiscovery {
 public:
  explicit FakeDiscovery(std::vector<std::string> answer) : answer_(std::move(answer)) {}
  std::vector<std::string> proxiesFor(const std::string& url) override {
    asked.push_back(url);
    return answer_;
  }
  std::vector<std::string> asked;

 private:
  std::vector<std::string> answer_;
};

struct DiscoveryCase {
  const char* name;
  std::vector<std::string> answer;
  std::optional<ProxyAccess> access;  // nothing: resolution fails with 12180
  const char* proxy;
};

TEST(AutoProxyTest, DiscoveryAnswersBecomeProxyInformation) {
  const std::vector<DiscoveryCase> cases = {
      {"direct", {"direct://"}, ProxyAccess::NoProxy, ""},
      {"an HTTP proxy", {"http://p.example:3128"}, ProxyAccess::Named, "p.example:3128"},
      {"the first usable one", {"socks://s.example:1080", "http://p.example:8080", "direct://"}, ProxyAccess::Named,
       "p.example:8080"},
      {"direct before a proxy", {"direct://", "http://p.example:8080"}, ProxyAccess::NoProxy, ""},
      {"only kinds we cannot speak", {"socks5://s.example:1080", "ftp://f.example"}, std::nullopt, ""},
      {"no answer", {}, std::nullopt, ""},
  };
  for (const DiscoveryCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    FakeDiscovery discovery(entry.answer);
    platform::setLastError(0);
    std::optional<ProxyInfo> info = proxyForUrl(discovery, "https://service.example/x", {true, ""});
    EXPECT_EQ(discovery.asked, std::vector<std::string>{"https://service.example/x"});
    if (!entry.access) {
      EXPECT_FALSE(info);
      EXPECT_EQ(platform::lastError(), kErrorAutodetectionFailed);
      continue;
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->access, *entry.access);
    EXPECT_EQ(info->proxy, entry.proxy);
  }
}

TEST(AutoProxyTest, NeitherDetectionNorScriptAsksNothing) {
  FakeDiscovery discovery({"http://p.example:3128"});
  EXPECT_FALSE(proxyForUrl(discovery, "https://service.example/x", {}));
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
  EXPECT_TRUE(discovery.asked.empty());
  EXPECT_TRUE(proxyForUrl(discovery, "https://service.example/x", {false, "http://wpad.example/p.pac"}));
}

TEST(AutoProxyTest, LibproxyReadsTheProxyOfTheEnvironment) {
  EnvironmentOverride environment({{"https_proxy", "http://127.0.0.1:3128"}, {"PX_CONFIG_ORDER", "envvar"}});
  std::unique_ptr<ProxyDiscovery> discovery = makeLibproxyDiscovery();
  ASSERT_TRUE(discovery);
  std::optional<ProxyInfo> info = proxyForUrl(*discovery, "https://service.example/x", {true, ""});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->access, ProxyAccess::Named);
  EXPECT_EQ(info->proxy, "127.0.0.1:3128");
}

TEST(AutoProxyTest, LibproxyWithoutConfigurationGoesDirect) {
  EnvironmentOverride environment({{"https_proxy", std::nullopt},
                                   {"HTTPS_PROXY", std::nullopt},
                                   {"http_proxy", std::nullopt},
                                   {"HTTP_PROXY", std::nullopt},
                                   {"all_proxy", std::nullopt},
                                   {"ALL_PROXY", std::nullopt},
                                   {"PX_CONFIG_ORDER", "envvar"}});
  std::unique_ptr<ProxyDiscovery> discovery = makeLibproxyDiscovery();
  ASSERT_TRUE(discovery);
  std::optional<ProxyInfo> info = proxyForUrl(*discovery, "https://service.example/x", {true, ""});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->access, ProxyAccess::NoProxy);
}

}  // namespace
