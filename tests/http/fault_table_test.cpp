// Status codes, broken transfers, time-outs, name and connection failures, TLS failures and
// redirects through the facade against the fault server, in both driving modes.
#include "platform/base/unique_fd.h"
#include "platform/http/http_errors.h"
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/faultserver/query_escape.h"
#include "testpeers/launch/fault_server_peer.h"
#include "testpeers/launch/loopback_probe.h"
#include "tests/http/facade_client.h"
#include "tests/http/network_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace platform::http;
using zjqtest::Outcome;
using zjqtest::RequestSpec;

// Chooses the server or address that urlFor puts in front of the target.
enum class Peer { Plain, Tls, SelfSigned, WrongName, RefusedPort, UnknownHost, FullBacklog };

// The rows below fill the fields by position, so a new field belongs at the end, with a default;
// inserted earlier, it would shift the values of existing rows. When error is set, status,
// bodySize and authSchemes are not checked.
struct FaultCase {
  const char* name;
  Peer peer;
  std::string target;  // "{plain}" and "{tls}" stand for those servers' URLs, percent-escaped
  platform::Win32Error error = 0;
  int status = 200;
  std::uint64_t bodySize = 0;
  // Also sets the expected duration of a row that ends in kErrorTimeout, except for FullBacklog,
  // where connectTimeout does.
  std::chrono::milliseconds receiveTimeout = 30s;
  std::uint32_t secureFlags = 0;
  std::uint32_t authSchemes = 0;
  std::chrono::milliseconds connectTimeout = 60s;
};

// A label of 64 characters cannot be put into a DNS query: resolution fails at once, and no
// packet leaves the machine.
const std::string kUnresolvableHost = std::string(64, 'z') + ".invalid";

const std::vector<FaultCase>& faultCases() {
  // Failing rows spell out a status and size just to reach the later fields. The trickle row must
  // complete under its 1 s limit although the whole body takes longer, so the limit applies to a
  // silence, not to the transfer. The rows with {tls} and {plain} lead to a page of 20 bytes,
  // hence the size of 20 for the redirect that is followed.
  static const std::vector<FaultCase> cases = {
      {"200 with a body", Peer::Plain, "/f?size=70000", 0, 200, 70000},
      {"204 has no body", Peer::Plain, "/f?status=204", 0, 204, 0},
      {"401 offers its schemes", Peer::Plain, "/f?status=401&auth=1&size=12", 0, 401, 12, 30s, 0,
       kAuthSchemeBasic | kAuthSchemeNtlm},
      {"404", Peer::Plain, "/f?status=404&size=9", 0, 404, 9},
      {"407 offers its schemes", Peer::Plain, "/f?status=407&auth=1", 0, 407, 0, 30s, 0,
       kAuthSchemeBasic | kAuthSchemeNtlm},
      {"408", Peer::Plain, "/f?status=408&retry-after=7", 0, 408},
      {"429", Peer::Plain, "/f?status=429&retry-after=7", 0, 429},
      {"503", Peer::Plain, "/f?status=503&retry-after=7", 0, 503},
      {"504", Peer::Plain, "/f?status=504&retry-after=7", 0, 504},
      {"body shorter than its length", Peer::Plain, "/f?size=10000&short=100", kErrorConnectionError},
      {"reset in the middle of the body", Peer::Plain, "/f?size=100000&reset=5000", kErrorConnectionError},
      {"stall after the headers", Peer::Plain, "/f?size=1000&stall=0", kErrorTimeout, 200, 0, 1s},
      {"stall in the middle of the body", Peer::Plain, "/f?size=100000&stall=3000", kErrorTimeout, 200, 0, 1s},
      {"trickle longer than the limit in all", Peer::Plain, "/f?size=600&trickle=300&pieces=6", 0, 200, 600, 1s},
      {"answer that is not HTTP", Peer::Plain, "/f?garbage=1", kErrorInvalidServerResponse},
      {"unknown host", Peer::UnknownHost, "/f", kErrorNameNotResolved},
      {"refused port", Peer::RefusedPort, "/f", kErrorCannotConnect},
      {"connect beyond its time-out", Peer::FullBacklog, "/f", kErrorTimeout, 0, 0, 30s, 0, 0, 1s},
      {"trusted certificate", Peer::Tls, "/f?size=3000", 0, 200, 3000},
      {"self-signed certificate", Peer::SelfSigned, "/f?size=10", kErrorSecureFailure, 0, 0, 30s, kSecureFlagInvalidCa},
      {"certificate of another name", Peer::WrongName, "/f?size=10", kErrorSecureFailure, 0, 0, 30s,
       kSecureFlagCertCnInvalid},
      {"10 redirects are followed", Peer::Plain, "/f?size=10&redirect=10", 0, 200, 10},
      {"the 11th redirect is refused", Peer::Plain, "/f?size=10&redirect=11", kErrorRedirectFailed},
      {"http to https redirect is followed", Peer::Plain, "/f?location={tls}", 0, 200, 20},
      {"https to http redirect is refused", Peer::Tls, "/f?location={plain}", kErrorRedirectFailed},
  };
  return cases;
}

// A listener on 127.0.0.1 whose accept queue is full and that never accepts: the kernel drops
// every further connection attempt, so a client's connect waits until its own time-out.
class FullBacklogListener {
 public:
  FullBacklogListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: binding to port 0 lets the kernel choose a port, getsockname writes it
    // back into address, and connect then uses it. On Linux a backlog of 0 still holds one
    // connection, which filler_ takes up without ever being accepted.
    if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_.get(), 0) != 0 ||
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(filler_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot make a listener with a full accept queue");
    // The port is stored in network byte order and has to be converted before it goes into a URL.
    port_ = ntohs(address.sin_port);
  }
  std::uint16_t port() const { return port_; }

 private:
  // Must stay open as long as the test runs: with the listener closed, a connect would be refused
  // at once instead of waiting.
  platform::UniqueFd listener_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  platform::UniqueFd filler_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port_ = 0;
};

class FaultTableTest : public zjqtest::NetworkTest {
 protected:
  std::string urlFor(const FaultCase& fault) {
    std::string target = fault.target;
    // The inner URL has a query of its own, so it is escaped; otherwise its "?size=20" would mix
    // with the parameters of the outer one. Targets without a mark stay as they are.
    for (auto [mark, url] : {std::pair{"{plain}", plain.url("/back?size=20")}, std::pair{"{tls}", tls.url("/on?size=20")}})
      if (std::size_t at = target.find(mark); at != std::string::npos) target.replace(at, std::string(mark).size(), faultserver::escapedForQuery(url));
    switch (fault.peer) {
      case Peer::Plain: return plain.url(target);
      case Peer::Tls: return tls.url(target);
      case Peer::SelfSigned: return selfSigned.url(target);
      case Peer::WrongName: return wrongName.url(target);
      // Asked for anew at each call, and nothing here listens on it, so the connect is refused.
      case Peer::RefusedPort: return "http://127.0.0.1:" + std::to_string(peers::freeLoopbackPort()) + target;
      case Peer::UnknownHost: return "http://" + kUnresolvableHost + target;
      case Peer::FullBacklog: return "http://127.0.0.1:" + std::to_string(fullBacklog.port()) + target;
    }
    // Every enumerator returns above; this is reached only by a value outside the enum.
    return {};
  }

  // Four separate servers, each with its own request log, so a test can tell which of them a
  // request reached. The certificates come from the fixture, whose base part is complete before
  // these members start.
  peers::FaultServerPeer plain{work()};
  peers::FaultServerPeer tls{work(), &certs.trusted};
  peers::FaultServerPeer selfSigned{work(), &certs.selfSigned};
  peers::FaultServerPeer wrongName{work(), &certs.wrongName};
  FullBacklogListener fullBacklog;
};

void expectOutcome(const FaultCase& fault, const Outcome& outcome) {
  // Zero is success. A failed transfer may have delivered any part of its body, even none, so its
  // bytes are compared with a pattern of the same length.
  if (fault.error) {
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.error, fault.error);
    // What arrived before the failure is the body's beginning, unchanged.
    EXPECT_EQ(outcome.body, faultserver::patternBytes(0, outcome.body.size()));
    // Also checked for failures unrelated to TLS, where the flags must be 0.
    EXPECT_EQ(outcome.secureFlags, fault.secureFlags);
    return;
  }
  // Leaves just this function, so the remaining rows of the table still run.
  ASSERT_TRUE(outcome.completed) << "error " << outcome.error;
  EXPECT_EQ(outcome.status, fault.status);
  EXPECT_EQ(outcome.body.size(), fault.bodySize);
  EXPECT_EQ(outcome.body, faultserver::patternBytes(0, fault.bodySize));
  // Rows that expect no schemes skip this check instead of demanding that none were offered.
  if (fault.authSchemes) {
    ASSERT_TRUE(outcome.authSchemes);
    EXPECT_EQ(outcome.authSchemes->supported, fault.authSchemes);
    EXPECT_EQ(outcome.authSchemes->first, kAuthSchemeBasic);
    // A 407 comes from a proxy and a 401 from the server itself, and the target has to name the
    // right one.
    EXPECT_EQ(outcome.authSchemes->target, fault.status == 407 ? kAuthTargetProxy : kAuthTargetServer);
  }
}

void expectOrderlyNotifications(const Outcome& outcome) {
  EXPECT_FALSE(outcome.reentered);
  EXPECT_FALSE(outcome.onCallerThread);
  // A failed request may have stopped at any step, so the order below holds for completed ones
  // alone.
  if (!outcome.completed) return;
  // Even an answer without a body needs three: the send, the headers and the notification that
  // reports the end.
  ASSERT_GE(outcome.notifications.size(), 3u);
  EXPECT_EQ(outcome.notifications[0], Notification::Kind::SendRequestComplete);
  EXPECT_EQ(outcome.notifications[1], Notification::Kind::HeadersAvailable);
}

TEST_F(FaultTableTest, EachFaultEndsAsWinHttpWouldReportIt) {
  // Both modes run the same rows against the same expectations, so a difference between them shows
  // up as a failure in one.
  for (SessionMode mode : {SessionMode::Synchronous, SessionMode::Asynchronous}) {
    for (const FaultCase& fault : faultCases()) {
      SCOPED_TRACE(std::string(fault.name) + " (" + zjqtest::modeName(mode) + ")");
      RequestSpec spec;
      spec.url = urlFor(fault);
      spec.timeouts.receive = fault.receiveTimeout;
      spec.timeouts.connect = fault.connectTimeout;
      auto started = std::chrono::steady_clock::now();
      Outcome outcome = zjqtest::fetch(spec, mode);
      auto elapsed = std::chrono::steady_clock::now() - started;
      expectOutcome(fault, outcome);
      if (mode == SessionMode::Asynchronous) expectOrderlyNotifications(outcome);
      if (fault.error == kErrorTimeout) {
        // FullBacklog never gets as far as receiving, so its connect limit is the one that must
        // run out.
        auto limit = fault.peer == Peer::FullBacklog ? fault.connectTimeout : fault.receiveTimeout;
        // With a limit of 1 s the request must take at least 950 ms and less than 11 s: it may not
        // give up early, and the upper bound leaves room for a slow machine.
        EXPECT_GE(elapsed, limit - 50ms);
        EXPECT_LT(elapsed, limit + 10s);
      }
    }
  }
}

TEST_F(FaultTableTest, RefusedRedirectToHttpNeverReachesTheHttpServer) {
  RequestSpec spec;
  spec.url = tls.url("/f?location=" + faultserver::escapedForQuery(plain.url("/back?size=20")));
  EXPECT_EQ(zjqtest::fetch(spec, SessionMode::Synchronous).error, kErrorRedirectFailed);
  // One request in the TLS server's log and none in the other's show that the redirect was refused
  // before anything was sent to its target.
  EXPECT_EQ(tls.requests().size(), 1u);
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(FaultTableTest, NeverPolicyHandsBackTheRedirectItself) {
  RequestSpec spec;
  spec.url = plain.url("/f?size=10&redirect=1");
  spec.redirectPolicy = RedirectPolicy::Never;
  Outcome outcome = zjqtest::fetch(spec, SessionMode::Synchronous);
  ASSERT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.status, 302);
  // A single logged request proves that the Location was not followed, and the 302 counts as a
  // completed answer rather than an error.
  EXPECT_EQ(plain.requests().size(), 1u);
}

}  // namespace
