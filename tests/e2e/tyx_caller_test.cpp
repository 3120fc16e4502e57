// The TYX_* entry points from a C program that links the shared library alone: a session with a
// proxy that asks the vendor-service double for the update decision over HTTPS through tinyproxy.
#include "program_run.h"
#include "testpeers/launch/tinyproxy_peer.h"
#include "tests/serviceclient/agent_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;

const std::string kCaller = std::string(ZJQ_BUILD_DIR) + "/tests/e2e/tyx-caller/zjq-tyx-caller";
constexpr const char* kProxyUser = "zjq-user";
constexpr const char* kProxyPassword = "zjq-Secret-71";

class TyxCallerTest : public zjqtest::AgentTest {
 protected:
  // The caller's exit code and everything it printed.
  std::pair<std::optional<int>, std::string> run(const std::vector<std::string>& arguments) {
    std::string output = work() + "/caller-" + std::to_string(++runs_) + ".txt";
    zjqtest::ProgramRun caller(kCaller, arguments, output);
    EXPECT_TRUE(caller.started());
    std::optional<int> exit = caller.waitForExit(60s);
    std::ifstream file(output);
    return {exit, std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
  }

 private:
  int runs_ = 0;
};

TEST_F(TyxCallerTest, ACallerGetsTheUpdateDecisionThroughItsProxy) {
  std::string answer = work() + "/update.xml";
  std::ofstream(answer) << "<response><update version=\"6.4.0.41\" location=\"https://cdn.test/p.zip\" "
                           "checksum=\"ab12\" service_update=\"true\" /><wait>3600</wait></response>";
  peers::TinyproxyPeer proxy(work(), kProxyUser, kProxyPassword);
  struct Case {
    const char* name;
    std::string rule;
    std::string decision;
  };
  const std::vector<Case> cases = {
      {"an update", "update = 200 seal:" + answer, "update https://cdn.test/p.zip ab12 3600 true\n"},
      {"no update", "update = 200 default", "no-update 86400\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<peers::VendorServicePeer> service = startService({c.rule}, &certs.trusted);
    writeSettings("serviceClient.mainHost = 127.0.0.1:" + std::to_string(service->port()) + "\n");
    std::string proxyLogBefore = proxy.log();

    auto [exit, output] = run({"check", "127.0.0.1", std::to_string(proxy.port()), kProxyUser, kProxyPassword});
    EXPECT_EQ(exit, std::optional<int>(0)) << output;
    EXPECT_NE(output.find("version ZarvoTYXClient 1.0 Release (build 1.0.6.3)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\nstatus 0\n" + c.decision), std::string::npos) << output;
    EXPECT_NE(output.find("log 4 Using proxy server.\n"), std::string::npos) << output;
    EXPECT_EQ(output.find(kProxyPassword), std::string::npos);
    EXPECT_NE(proxy.log().substr(proxyLogBefore.size()).find("CONNECT 127.0.0.1:" + std::to_string(service->port())),
              std::string::npos);
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(service->requests().back().route, "update");
  }
}

}  // namespace
