// The proxy a request names: the session's server and port, or the user's proxy text by the rules
// of the service client, else what a PAC script or detection says.
#include "serviceclient/proxy_details.h"
#include "serviceclient/proxy_text.h"
#include "tests/serviceclient/service_client_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zjqtest::tyxLogged;
using platform::http::AutoProxyOptions;
using platform::http::ProxyDiscovery;
using platform::http::UserProxyConfig;
using zjqtest::TyxLines;

class ProxyTextTest : public zjqtest::ServiceClientTest {};

// Answers what it is told and counts the questions.
class ScriptedDiscovery : public ProxyDiscovery {
 public:
  ScriptedDiscovery(std::vector<std::string> answers, int& questions) : answers_(std::move(answers)), questions_(questions) {}
  std::vector<std::string> proxiesFor(const std::string&) override {
    ++questions_;
    return answers_;
  }

 private:
  std::vector<std::string> answers_;
  int& questions_;
};

TEST_F(ProxyTextTest, ManualProxyIsServerColonPortWhenBothAreSet) {
  struct Case {
    const char* server;
    int port;
    const char* proxy;
  };
  const std::vector<Case> cases = {
      {"proxy.test", 8080, "proxy.test:8080"},
      {"proxy.test", 0, ""},
      {"", 8080, ""},
      {"10.0.0.1", -1, "10.0.0.1:-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.port));
    ProxyDetails details;
    details.automatic = 0;
    copyProxyField(details.server, c.server);
    details.port = c.port;
    std::string out = "stale";
    TyxLines::instance().take();
    formatManualProxy(out, details);
    EXPECT_EQ(out, c.proxy);
    std::vector<zjqtest::TyxLine> lines = TyxLines::instance().take();
    EXPECT_EQ(tyxLogged(lines, kTyxLogInfo, "     proxy server  : " + std::string(c.server)), !out.empty());
    EXPECT_EQ(tyxLogged(lines, kTyxLogInfo, "     proxy port    : " + std::to_string(c.port)), !out.empty());
  }
}

TEST_F(ProxyTextTest, ManualProxyTooLongForAProxyTextIsNotUsed) {
  ProxyDetails details;
  copyProxyField(details.server, std::string(250, 's').c_str());
  details.port = 31280;
  std::string out;
  formatManualProxy(out, details);
  EXPECT_EQ(out, "");
  details.port = 3128;  // exactly 255 characters
  formatManualProxy(out, details);
  EXPECT_EQ(out, std::string(250, 's') + ":3128");
}

TEST_F(ProxyTextTest, UserProxyTextGivesTheHttpsProxy) {
  struct Case {
    std::string text;
    std::string proxy;  // empty: none
  };
  const std::vector<Case> cases = {
      {"http=web.test:80;https=secure.test:443", "secure.test:443"},
      {"https=secure.test:443;ftp=files.test:21", "secure.test:443;ftp=files.test:21"},
      {"http=web.test:80", ""},
      {"ftp=files.test:21 socks=socks.test:1080", ""},
      {"http://proxy.test:3128", "proxy.test:3128"},
      {"proxy.test:3128", "proxy.test:3128"},
      {"https=http://secure.test:8443", "secure.test:8443"},
      {"http://   proxy.test:3128", "proxy.test:3128"},
      {" :3128", ""},
      {"http://:3128", ""},
      {"http://", ""},
      {std::string(255, 'p'), std::string(255, 'p')},
      {std::string(256, 'p'), ""},
  };
  int questions = 0;
  auto opener = [&]() -> std::unique_ptr<ProxyDiscovery> {
    return std::make_unique<ScriptedDiscovery>(std::vector<std::string>{"http://pac.test:1"}, questions);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UserProxyConfig config;
    config.proxy = c.text;
    config.autoDetect = true;  // the proxy text wins; nothing is discovered
    std::string out = "stale";
    EXPECT_EQ(resolveAutoProxy(out, "https://main.test/server/services/update/v1", config, opener), !c.proxy.empty());
    EXPECT_EQ(out, c.proxy);
  }
  EXPECT_EQ(questions, 0);
}

TEST_F(ProxyTextTest, WithoutProxyTextOnlyAScriptOrDetectionIsAsked) {
  struct Case {
    const char* name;
    std::string autoConfigUrl;
    bool autoDetect;
    std::vector<std::string> answers;
    bool opens;  // the discovery is asked at all
    std::string proxy;
  };
  const std::vector<Case> cases = {
      {"nothing configured", "", false, {"http://never.test:1"}, false, ""},
      {"a PAC script", "http://wpad.test/proxy.pac", false, {"http://pac.test:8080"}, true, "pac.test:8080"},
      {"detection", "", true, {"http://wpad.test:3128"}, true, "wpad.test:3128"},
      {"direct", "", true, {"direct://"}, true, ""},
      {"only a SOCKS proxy", "", true, {"socks://socks.test:1080"}, true, ""},
      {"no answer", "http://wpad.test/proxy.pac", true, {}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserProxyConfig config;
    config.autoConfigUrl = c.autoConfigUrl;
    config.autoDetect = c.autoDetect;
    int opened = 0;
    int questions = 0;
    auto opener = [&]() -> std::unique_ptr<ProxyDiscovery> {
      ++opened;
      return std::make_unique<ScriptedDiscovery>(c.answers, questions);
    };
    std::string out = "stale";
    EXPECT_EQ(resolveAutoProxy(out, "https://main.test/x", config, opener), !c.proxy.empty());
    EXPECT_EQ(out, c.proxy);
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    EXPECT_EQ(questions, c.opens ? 1 : 0);
  }
  UserProxyConfig detect;
  detect.autoDetect = true;
  std::string out = "stale";
  EXPECT_FALSE(resolveAutoProxy(out, "https://main.test/x", detect, [] { return nullptr; }));
  EXPECT_EQ(out, "");
}

}  // namespace
