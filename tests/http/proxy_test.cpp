// Through tinyproxy with Basic authentication: plain requests and CONNECT tunnels, with and
// without the right credentials, in both driving modes. tinyproxy answers wrong credentials with
// 401 and a WWW-Authenticate challenge; the facade reports that answer as it came.
#include "platform/http/http_errors.h"
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/launch/fault_server_peer.h"
#include "testpeers/launch/tinyproxy_peer.h"
#include "tests/http/facade_client.h"
#include "tests/http/network_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::http;

struct ProxyCase {
  const char* name;
  bool https;
  const char* user;
  const char* password;
  int status;
};

const std::vector<ProxyCase> kProxyCases = {
    {"http without credentials", false, "", "", 407},
    {"http with credentials", false, "zjq-user", "zjq-secret", 200},
    {"http with a wrong password", false, "zjq-user", "wrong", 401},
    {"CONNECT without credentials", true, "", "", 407},
    {"CONNECT with credentials", true, "zjq-user", "zjq-secret", 200},
    {"CONNECT with a wrong password", true, "zjq-user", "wrong", 401},
};

class ProxyTest : public zjqtest::NetworkTest {
 protected:
  zjqtest::RequestSpec specFor(const ProxyCase& proxyCase) const {
    zjqtest::RequestSpec spec;
    spec.url = (proxyCase.https ? tls : plain).url("/via-proxy?size=4000");
    spec.proxy = {ProxyAccess::Named, "http=127.0.0.1:1; https=127.0.0.1:" + std::to_string(proxy.port())};
    spec.proxyUser = proxyCase.user;
    spec.proxyPassword = proxyCase.password;
    return spec;
  }

  peers::FaultServerPeer plain{work()};
  peers::FaultServerPeer tls{work(), &certs.trusted};
  peers::TinyproxyPeer proxy{work(), "zjq-user", "zjq-secret"};
};

TEST_F(ProxyTest, ProxyAnswersAreTheStatusAndTunnelsCarryTls) {
  for (SessionMode mode : {SessionMode::Synchronous, SessionMode::Asynchronous}) {
    for (const ProxyCase& proxyCase : kProxyCases) {
      SCOPED_TRACE(std::string(proxyCase.name) + " (" + zjqtest::modeName(mode) + ")");
      std::size_t before = (proxyCase.https ? tls : plain).requests().size();
      zjqtest::Outcome outcome = zjqtest::fetch(specFor(proxyCase), mode);
      ASSERT_TRUE(outcome.completed) << "error " << outcome.error;
      EXPECT_EQ(outcome.status, proxyCase.status);
      std::size_t reached = (proxyCase.https ? tls : plain).requests().size() - before;
      if (proxyCase.status != 200) {
        ASSERT_TRUE(outcome.authSchemes);
        EXPECT_EQ(outcome.authSchemes->supported, kAuthSchemeBasic);
        EXPECT_EQ(outcome.authSchemes->target, proxyCase.status == 407 ? kAuthTargetProxy : kAuthTargetServer);
        EXPECT_EQ(reached, 0u);
      } else {
        EXPECT_EQ(outcome.body, faultserver::patternBytes(0, 4000));
        EXPECT_EQ(reached, 1u);
      }
    }
  }
}

TEST_F(ProxyTest, TheServerNeverSeesTheProxyCredentials) {
  zjqtest::Outcome outcome = zjqtest::fetch(specFor(kProxyCases[1]), SessionMode::Synchronous);
  ASSERT_TRUE(outcome.completed);
  std::vector<std::string> seen = plain.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].starts_with("GET /via-proxy?size=4000 HTTP/1.1\n")) << seen[0];
  EXPECT_EQ(seen[0].find("Proxy-Authorization"), std::string::npos) << seen[0];
}

TEST_F(ProxyTest, ANamedProxyWithoutUsableEntryIsRefused) {
  platform::setLastError(0);
  EXPECT_FALSE(Session::open("agent", {ProxyAccess::Named, "http=127.0.0.1:1;ftp=127.0.0.1:2"}, SessionMode::Synchronous));
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
}

}  // namespace
