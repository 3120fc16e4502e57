// What goes out on the wire, as the fault server logged it: the caller's headers in their order and
// nothing of libcurl's own beyond Host, the body as given, no content decoding of the answer, and
// no proxy taken from the environment.
#include "platform/http/http_errors.h"
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/launch/fault_server_peer.h"
#include "tests/http/facade_client.h"
#include "tests/http/network_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform::http;

// The header lines of one logged request (without the request line and "body-bytes").
std::vector<std::string> headerLines(const std::string& block) {
  std::vector<std::string> lines;
  std::istringstream in(block);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && !line.empty())
    if (!line.starts_with("body-bytes: ")) lines.push_back(line);
  return lines;
}

class RequestShapeTest : public zjqtest::NetworkTest {
 protected:
  // The one request the server saw since the test began.
  std::string onlyRequest() {
    std::vector<std::string> seen = faults.requests();
    if (seen.size() != 1) ADD_FAILURE() << seen.size() << " requests reached the server";
    return seen.empty() ? std::string() : seen.back();
  }

  std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(faults.port()); }

  peers::FaultServerPeer faults{work()};
};

TEST_F(RequestShapeTest, AgentRequestGoesOutAsBuilt) {
  for (SessionMode mode : {SessionMode::Synchronous, SessionMode::Asynchronous}) {
    SCOPED_TRACE(zjqtest::modeName(mode));
    std::size_t before = faults.requests().size();
    zjqtest::RequestSpec spec;
    spec.url = faults.url("/agent?echo=1");
    spec.verb = "POST";
    spec.body = std::string("\x1f\x8b\0body", 7);
    spec.headers =
        "OSType: WIN\r\nContent-Length: 7\r\nAccept-Encoding: gzip\r\nConnection: close\r\n"
        "Content-Encoding: gzip\r\nContent-Type: application/xml; charset=utf-8\r\n"
        "User-Agent: ZARVO_TYX_CLIENT_WIN_1.0\r\n";
    zjqtest::Outcome outcome = zjqtest::fetch(spec, mode);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, spec.body);
    std::vector<std::string> seen = faults.requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_TRUE(seen.back().starts_with("POST /agent?echo=1 HTTP/1.1\n")) << seen.back();
    EXPECT_EQ(headerLines(seen.back()),
              (std::vector<std::string>{hostLine(), "OSType: WIN", "Content-Length: 7", "Accept-Encoding: gzip",
                                        "Connection: close", "Content-Encoding: gzip",
                                        "Content-Type: application/xml; charset=utf-8",
                                        "User-Agent: ZARVO_TYX_CLIENT_WIN_1.0"}));
  }
}

TEST_F(RequestShapeTest, PlainGetCarriesOnlyHostAndTheSessionsAgent) {
  zjqtest::Outcome outcome = zjqtest::fetch(zjqtest::requestTo(faults.url("/plain?size=3")), SessionMode::Synchronous);
  ASSERT_TRUE(outcome.completed) << outcome.error;
  std::string seen = onlyRequest();
  EXPECT_TRUE(seen.starts_with("GET /plain?size=3 HTTP/1.1\n")) << seen;
  EXPECT_EQ(headerLines(seen), (std::vector<std::string>{hostLine(), "User-Agent: zjq-test-agent"}));
}

TEST_F(RequestShapeTest, LargeBodyGoesOutWithoutExpectOrContentType) {
  zjqtest::RequestSpec spec;
  spec.url = faults.url("/large?echo=1");
  spec.verb = "POST";
  spec.body = faultserver::patternBytes(0, 3 << 20);
  zjqtest::Outcome outcome = zjqtest::fetch(spec, SessionMode::Synchronous);
  ASSERT_TRUE(outcome.completed) << outcome.error;
  EXPECT_TRUE(outcome.body == spec.body);
  std::string seen = onlyRequest();
  EXPECT_EQ(headerLines(seen), (std::vector<std::string>{hostLine(), "User-Agent: zjq-test-agent",
                                                         "Content-Length: " + std::to_string(spec.body.size())}));
  EXPECT_NE(seen.find("body-bytes: " + std::to_string(spec.body.size()) + "\n"), std::string::npos);
}

TEST_F(RequestShapeTest, ReplacedHeaderKeepsItsPlaceAndHeadSendsNoBody) {
  std::unique_ptr<Session> session;
  std::unique_ptr<Request> request =
      zjqtest::openRequest(zjqtest::requestTo(faults.url("/head?size=5000"), "HEAD"), SessionMode::Synchronous, session);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->addHeaders("X-First: 1\r\nX-Second: 2", HeaderMode::AddOrReplace));
  ASSERT_TRUE(request->addHeaders("x-first: one", HeaderMode::AddOrReplace));
  ASSERT_TRUE(request->send("X-Third: 3", ""));
  ASSERT_TRUE(request->receiveResponse());
  EXPECT_EQ(request->statusCode(), 200);
  EXPECT_EQ(request->header("content-length"), "5000");
  std::size_t read = 1;
  char byte;
  ASSERT_TRUE(request->readData(&byte, 1, &read));
  EXPECT_EQ(read, 0u);
  // Options cannot change once the request is on its way.
  EXPECT_FALSE(request->addHeaders("X-Late: 1", HeaderMode::Add));
  EXPECT_EQ(platform::lastError(), kErrorIncorrectHandleState);
  std::string seen = onlyRequest();
  EXPECT_TRUE(seen.starts_with("HEAD /head?size=5000 HTTP/1.1\n")) << seen;
  EXPECT_EQ(headerLines(seen), (std::vector<std::string>{hostLine(), "User-Agent: zjq-test-agent", "x-first: one",
                                                         "X-Second: 2", "X-Third: 3"}));
}

TEST_F(RequestShapeTest, GzipLabelledBodyArrivesAsSent) {
  zjqtest::RequestSpec spec;
  spec.url = faults.url("/gz?size=5000&encoding=gzip");
  spec.headers = "Accept-Encoding: gzip";
  for (SessionMode mode : {SessionMode::Synchronous, SessionMode::Asynchronous}) {
    SCOPED_TRACE(zjqtest::modeName(mode));
    zjqtest::Outcome outcome = zjqtest::fetch(spec, mode);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    EXPECT_TRUE(outcome.body == faultserver::patternBytes(0, 5000));
  }
}

TEST_F(RequestShapeTest, ProxyVariablesOfTheEnvironmentAreNotUsed) {
  // Every variable libcurl would look at points at a port nobody listens on.
  const std::vector<const char*> names = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                          "ALL_PROXY"};
  for (const char* name : names) setenv(name, "http://127.0.0.1:1", 1);
  zjqtest::Outcome outcome = zjqtest::fetch(zjqtest::requestTo(faults.url("/direct?size=10")), SessionMode::Synchronous);
  for (const char* name : names) unsetenv(name);
  ASSERT_TRUE(outcome.completed) << outcome.error;
  EXPECT_EQ(outcome.body, faultserver::patternBytes(0, 10));
  EXPECT_TRUE(onlyRequest().starts_with("GET /direct?size=10 HTTP/1.1\n"));
}

}  // namespace
