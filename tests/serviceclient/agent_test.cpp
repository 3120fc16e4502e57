// The HTTP agent and the broker against real peers: what the caller sees for each kind of answer,
// a real request read by the vendor-service double (directly, through tinyproxy by the session's
// proxy and by the user's proxy text), the request's headers as they reach a server, proxy
// credentials as they reach a proxy, and the named cancel event.
#include "platform/http/cancel_event.h"
#include "serviceclient/transport_status.h"
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/launch/fault_server_peer.h"
#include "testpeers/launch/loopback_probe.h"
#include "testpeers/launch/tinyproxy_peer.h"
#include "tests/serviceclient/agent_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using zjqtest::storedValue;
using zjqtest::loggedWithPrefix;
using zjqtest::tyxLogged;
using namespace std::chrono_literals;
using zjqtest::kUpdatePath;
using zjqtest::Sent;
using zjqtest::TyxLine;
using zjqtest::TyxLines;

constexpr const char* kProxyUser = "zjq-user";
constexpr const char* kProxyPassword = "zjq-Secret-71";
const std::string kUnresolvableHost = std::string(64, 'z') + ".invalid";

bool anyLineHolds(const std::vector<TyxLine>& lines, const std::string& text) {
  for (const TyxLine& line : lines)
    if (line.text.find(text) != std::string::npos) return true;
  return false;
}

class AgentTest : public zjqtest::AgentTest {};

// Each row sends one update request and looks at what came back.
struct AnswerCase {
  const char* name;
  std::vector<std::string> rules;
  enum class Peer { Trusted, SelfSigned, WrongName, UnknownHost } peer = Peer::Trusted;
  enum class Route { Direct, ProxyWithoutCredentials, ProxyWithCredentials, ProxyWithWrongPassword } route =
      Route::Direct;
  int timeoutSeconds = 60;
  int status = 0;
  bool throws = false;
  bool sealedAnswer = false;        // the answer decrypts to the route's default document
  std::chrono::milliseconds atLeast{0};
  int receiveTimeoutMs = 30000;
};

TEST_F(AgentTest, EachKindOfAnswerGivesItsTransportStatus) {
  using Peer = AnswerCase::Peer;
  using Route = AnswerCase::Route;
  const std::vector<AnswerCase> cases = {
      {"204", {"update = 204 none"}, Peer::Trusted, Route::Direct, 60, kTransportDone},
      {"404", {"update = 404 none"}, Peer::Trusted, Route::Direct, 60, kTransportClientError},
      {"503", {"update = 503 none"}, Peer::Trusted, Route::Direct, 60, kTransportServerError},
      {"600 with a body", {"update = 600 default"}, Peer::Trusted, Route::Direct, 60, kTransportDone, false, true},
      {"200 whose body is not gzip", {"update = 200 plain:<encrypted>not gzip</encrypted>"}, Peer::Trusted,
       Route::Direct, 60, 0, true},
      {"407 from tinyproxy without credentials", {}, Peer::Trusted, Route::ProxyWithoutCredentials, 60,
       kTransportProxyAuthRequired},
      {"407 behind tinyproxy with credentials", {"update = 407 none"}, Peer::Trusted, Route::ProxyWithCredentials, 60,
       kTransportProxyAuthRefused},
      // tinyproxy answers wrong credentials with 401, a client error like any other 4xx.
      {"wrong password at tinyproxy", {}, Peer::Trusted, Route::ProxyWithWrongPassword, 60, kTransportClientError},
      // The receive time-out shortened from 30 s.
      {"silent service, 60 s", {"update = hang"}, Peer::Trusted, Route::Direct, 60, kTransportHttpError, false, false,
       1000ms, 1000},
      {"silent service, 2 s", {"update = hang"}, Peer::Trusted, Route::Direct, 2, kTransportTimedOut, false, false,
       2000ms},
      {"unknown host", {}, Peer::UnknownHost, Route::Direct, 60, kTransportNameNotResolved},
      {"self-signed certificate", {}, Peer::SelfSigned, Route::Direct, 60, kTransportSecureFailure},
      {"certificate for another name", {}, Peer::WrongName, Route::Direct, 60, kTransportSecureFailure},
  };
  peers::TinyproxyPeer proxy(work(), kProxyUser, kProxyPassword);
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings("serviceClient.receiveTimeoutMs = " + std::to_string(c.receiveTimeoutMs) + "\n");
    const peers::TlsIdentity* identity = c.peer == Peer::SelfSigned ? &certs.selfSigned
                                         : c.peer == Peer::WrongName ? &certs.wrongName
                                                                     : &certs.trusted;
    std::unique_ptr<peers::VendorServicePeer> service = startService(c.rules, identity);
    std::string url = c.peer == Peer::UnknownHost ? "https://" + kUnresolvableHost + kUpdatePath : service->url(kUpdatePath);
    ProxyDetails details = directProxy();
    if (c.route == Route::ProxyWithoutCredentials) details = manualProxy(proxy.port(), "", kProxyPassword);
    if (c.route == Route::ProxyWithCredentials) details = manualProxy(proxy.port(), kProxyUser, kProxyPassword);
    if (c.route == Route::ProxyWithWrongPassword) details = manualProxy(proxy.port(), kProxyUser, "wrong");
    TyxLines::instance().take();

    Sent sent = sendRequest(url, details, c.timeoutSeconds);
    std::vector<TyxLine> lines = TyxLines::instance().take();
    if (c.throws) {
      EXPECT_NE(sent.exception.value_or("").find("Gunzip"), std::string::npos) << "status " << sent.status;
      continue;
    }
    EXPECT_EQ(sent.exception, std::nullopt);
    EXPECT_EQ(sent.status, c.status);
    EXPECT_TRUE(loggedWithPrefix(lines, kTyxLogInfo,
                                 "HTTPCommunicationAgent- Return Code:[" + std::to_string(c.status) +
                                     "] response size-[" + std::to_string(sent.answer.size()) + "] time taken-["));
    if (c.sealedAnswer) {
      EXPECT_EQ(sent.decoded, kEnvelopeDone);
      EXPECT_NE(sent.plain.find("<response><update"), std::string::npos) << sent.plain;
    } else {
      EXPECT_EQ(sent.answer, "");
    }
    EXPECT_GE(sent.took, c.atLeast);
    EXPECT_LT(sent.took, 20s);  // well before the 30 s a receive time-out would take by default
    EXPECT_FALSE(anyLineHolds(lines, kProxyPassword));
  }
}

// Messages that never reach a server, and servers that cannot be reached.
TEST_F(AgentTest, RequestsThatCannotBeMadeGiveTheirStatus) {
  struct Case {
    const char* name;
    std::string url;
    ProxyDetails proxy;
    int status;
  };
  ProxyDetails unusableProxy = manualProxy(21, "", "");
  copyProxyField(unusableProxy.server, "ftp://files.test");
  const std::vector<Case> cases = {
      {"not a URL", "no scheme at all", directProxy(), kTransportBadText},
      {"another scheme", "ftp://127.0.0.1/server/services/update/v1", directProxy(), kTransportBadText},
      {"a URL of 1024 characters", "https://127.0.0.1/" + std::string(1006, 'p'), directProxy(), kTransportBadText},
      {"a proxy that cannot be named", "https://127.0.0.1:1/x", unusableProxy, kTransportSystemError},
      {"nobody listening", "https://127.0.0.1:" + std::to_string(peers::freeLoopbackPort()) + "/x", directProxy(),
       kTransportHttpError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TyxLines::instance().take();
    Sent sent = sendRequest(c.url, c.proxy);
    EXPECT_EQ(sent.exception, std::nullopt);
    EXPECT_EQ(sent.status, c.status);
    EXPECT_TRUE(loggedWithPrefix(TyxLines::instance().take(), kTyxLogInfo,
                                 "HTTPCommunicationAgent- Return Code:[" + std::to_string(c.status) + "]"));
  }
}

// Another account (here: an object that is not private to this one) holding the cancel event's
// name keeps the request from starting.
TEST_F(AgentTest, ACancelEventNameTakenByAnotherOwnerRefusesTheRequest) {
  RequestKey key;
  std::string envelope;
  ASSERT_EQ(encryptRequest(key, zjqtest::kUpdateRequest, envelope), kEnvelopeDone);
  ProxyDetails details = directProxy();
  zarvo_tyx::Message message("https://127.0.0.1:1/x", "", envelope, details);
  std::string name = "/" + platform::http::cancelEventName(&message);
  sem_t* squatter = sem_open(name.c_str(), O_CREAT | O_EXCL, 0644, 0);
  ASSERT_NE(squatter, SEM_FAILED);
  // Readable by others whatever the umask (glibc keeps named semaphores in /dev/shm).
  std::filesystem::permissions("/dev/shm/sem." + name.substr(1), std::filesystem::perms(0644));
  Sent sent = sendMessage(key, [&](zarvo_tyx::RestfulCommunicationBroker& broker, std::string& answer) {
    return broker.send(message, answer, 60);
  });
  sem_close(squatter);
  sem_unlink(name.c_str());
  EXPECT_EQ(sent.status, kTransportNoEvent);
}

// The request as the double opened it: the document, the identifiers and the headers.
// The first request carries identifiers of its own; later ones those of the previous answer.
void expectUpdateRequestArrived(const vendorservice::RecordedRequest& request, bool identifiersFromService) {
  EXPECT_EQ(request.error, std::nullopt);
  EXPECT_EQ(request.route, "update");
  EXPECT_EQ(request.target, kUpdatePath);
  EXPECT_EQ(request.document, zjqtest::kUpdateRequest);
  if (identifiersFromService) {
    EXPECT_EQ(request.guid, "guid-from-service");
    EXPECT_EQ(request.replay, "replay-from-service");
  } else {
    EXPECT_EQ(request.guid.size(), 36u);  // made for the first request
    EXPECT_EQ(request.replay, std::nullopt);
  }
  EXPECT_EQ(request.header("Content-Encoding"), "gzip");
  EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
  EXPECT_EQ(request.header("Content-Type"), "application/xml; charset=utf-8");
  EXPECT_EQ(request.header("User-Agent"), "ZARVO_TYX_CLIENT_WIN_1.0");
  EXPECT_EQ(request.header("OSType"), "WIN");
  EXPECT_EQ(request.header("Connection"), "close");
}

TEST_F(AgentTest, RealRequestReachesTheServiceAndItsAnswerIsRead) {
  // Large enough to come in several pieces.
  std::string answer = "<response><update location=\"https://cdn.test/p.zip\" checksum=\"ab12\" /><wait>" +
                       std::string(150000, '7') + "</wait></response>";
  std::string answerFile = work() + "/answer.xml";
  std::ofstream(answerFile) << answer;
  peers::TinyproxyPeer proxy(work(), kProxyUser, kProxyPassword);
  std::unique_ptr<peers::VendorServicePeer> service = startService(
      {"update = 200 seal:" + answerFile, "guid = guid-from-service", "replay = replay-from-service"}, &certs.trusted);

  enum class Way { Direct, SessionProxy, UserProxyText };
  for (Way way : {Way::Direct, Way::SessionProxy, Way::UserProxyText}) {
    SCOPED_TRACE(static_cast<int>(way));
    ProxyDetails details = directProxy();
    if (way == Way::SessionProxy) details = manualProxy(proxy.port(), kProxyUser, kProxyPassword);
    if (way == Way::UserProxyText) {
      details = manualProxy(0, kProxyUser, kProxyPassword);
      details.automatic = 1;
      setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    }
    std::string proxyLogBefore = proxy.log();
    TyxLines::instance().take();

    Sent sent = sendRequest(service->url(kUpdatePath), details);
    unsetenv("https_proxy");
    std::vector<TyxLine> lines = TyxLines::instance().take();
    ASSERT_EQ(sent.status, kTransportDone) << sent.exception.value_or("");
    EXPECT_EQ(sent.decoded, kEnvelopeDone);
    EXPECT_EQ(sent.plain, answer);
    EXPECT_EQ(storedValue("JQGUID"), "guid-from-service");
    EXPECT_EQ(storedValue("JQReplayID"), "replay-from-service");
    ASSERT_FALSE(service->requests().empty());
    expectUpdateRequestArrived(service->requests().back(), way != Way::Direct);

    bool proxied = way != Way::Direct;
    std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(service->port());
    EXPECT_EQ(proxy.log().substr(proxyLogBefore.size()).find(tunnel) != std::string::npos, proxied);
    EXPECT_EQ(tyxLogged(lines, kTyxLogInfo, "Using proxy server."), proxied);
    EXPECT_EQ(tyxLogged(lines, kTyxLogInfo, "Using user provided proxy settings..."), way != Way::UserProxyText);
    EXPECT_EQ(tyxLogged(lines, kTyxLogInfo, "Using user name and password provided for proxy authentication."),
              proxied);
    EXPECT_TRUE(tyxLogged(lines, kTyxLogInfo,
                          "HTTPCommunicationAgent::processMessage is " + service->url(kUpdatePath) + " (extURL=)"));
    EXPECT_FALSE(anyLineHolds(lines, kProxyPassword));
  }
}

TEST_F(AgentTest, PlainSendCarriesTheEnvelopeAsItIs) {
  std::unique_ptr<peers::VendorServicePeer> service = startService({}, nullptr);  // plain HTTP
  RequestKey key;
  std::string envelope;
  ASSERT_EQ(encryptRequest(key, zjqtest::kUpdateRequest, envelope), kEnvelopeDone);
  ProxyDetails details = directProxy();
  zarvo_tyx::Message message(service->url(kUpdatePath), "", envelope, details);
  Sent sent = sendMessage(key, [&](zarvo_tyx::RestfulCommunicationBroker& broker, std::string& answer) {
    return broker.sendPlain(message, answer);
  });
  ASSERT_EQ(sent.status, kTransportDone);
  EXPECT_EQ(sent.decoded, kEnvelopeDone);
  EXPECT_NE(sent.plain.find("<response><update"), std::string::npos);
  EXPECT_EQ(message.body(), envelope);
  std::vector<vendorservice::RecordedRequest> requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].document, zjqtest::kUpdateRequest);
  EXPECT_EQ(requests[0].header("Content-Encoding"), std::nullopt);
  EXPECT_EQ(requests[0].header("OSType"), std::nullopt);
}

// The fault server logs the header lines as they came, in their order.
std::vector<std::string> headerNames(const std::string& block) {
  std::vector<std::string> names;
  std::size_t start = block.find('\n') + 1;  // after the request line
  for (std::size_t end; (end = block.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = block.substr(start, end - start);
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos && !line.starts_with("body-bytes")) names.push_back(line.substr(0, colon));
  }
  return names;
}

TEST_F(AgentTest, HeadersReachTheServerInTheOrderGiven) {
  peers::FaultServerPeer server(work(), &certs.trusted);
  ProxyDetails details = directProxy();
  zarvo_tyx::RestfulCommunicationBroker broker;
  std::string answer;
  zarvo_tyx::Message message(server.url("/order?status=204"), "", "<encrypted/>", details);
  ASSERT_EQ(broker.send(message, answer, 60), kTransportDone);
  zarvo_tyx::Message plain(server.url("/plain?status=204"), "", "<encrypted/>", details);
  ASSERT_EQ(broker.sendPlain(plain, answer), kTransportDone);

  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(headerNames(requests[0]),
            (std::vector<std::string>{"Host", "OSType", "Content-Length", "Accept-Encoding", "Connection",
                                      "Content-Encoding", "Content-Type", "User-Agent"}));
  EXPECT_NE(requests[0].find("Content-Length: " + std::to_string(message.body().size()) + "\n"), std::string::npos);
  EXPECT_NE(requests[0].find("body-bytes: " + std::to_string(message.body().size())), std::string::npos);
  // Without headers of its own the request carries only what HTTP needs and the session's agent text.
  EXPECT_EQ(headerNames(requests[1]), (std::vector<std::string>{"Host", "User-Agent", "Content-Length"}));
  EXPECT_NE(requests[1].find("User-Agent: ZARVO_TYX_CLIENT_WIN_1.0\n"), std::string::npos);
}

// The credentials a proxy gets: the fault server stands in for the proxy of a plain http request
// and logs the header the proxy would check.
TEST_F(AgentTest, ProxyCredentialsAreCutToTheFieldAndNeverLogged) {
  peers::FaultServerPeer fakeProxy(work());
  std::string longUser(300, 'u');
  struct Case {
    const char* name;
    std::string user;
    std::optional<std::string> credentials;  // as they reach the proxy
  };
  const std::vector<Case> cases = {
      {"300-character user", longUser, std::string(256, 'u') + ":" + kProxyPassword},
      {"plain user", kProxyUser, std::string(kProxyUser) + ":" + kProxyPassword},
      {"empty user", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyDetails details = manualProxy(fakeProxy.port(), c.user.c_str(), kProxyPassword);
    std::size_t before = fakeProxy.requests().size();
    TyxLines::instance().take();
    Sent sent = sendRequest("http://127.0.0.1:1/creds?status=204", details);
    std::vector<TyxLine> lines = TyxLines::instance().take();
    EXPECT_EQ(sent.status, kTransportDone);
    std::vector<std::string> requests = fakeProxy.requests();
    ASSERT_EQ(requests.size(), before + 1);
    std::string expected =
        c.credentials ? "Proxy-Authorization: Basic " + vendorpeer::base64(vendorpeer::Bytes(c.credentials->begin(),
                                                                                               c.credentials->end()))
                      : "Proxy-Authorization";
    EXPECT_EQ(requests.back().find(expected) != std::string::npos, c.credentials.has_value()) << requests.back();
    EXPECT_EQ(tyxLogged(lines, kTyxLogInfo, "Using user name and password provided for proxy authentication."),
              c.credentials.has_value());
    EXPECT_FALSE(anyLineHolds(lines, kProxyPassword));
  }
}

TEST_F(AgentTest, SignallingTheNamedCancelEventEndsTheWait) {
  std::unique_ptr<peers::VendorServicePeer> service = startService({"update = hang"}, &certs.trusted);
  RequestKey key;
  std::string envelope;
  ASSERT_EQ(encryptRequest(key, zjqtest::kUpdateRequest, envelope), kEnvelopeDone);
  ProxyDetails details = directProxy();
  zarvo_tyx::Message message(service->url(kUpdatePath), "", envelope, details);
  bool signalled = false;
  std::thread canceller([&] {
    // The request is on its way once the service has it; its cancel event exists by then.
    if (service->waitForRequest(30s)) signalled = platform::http::signalCancelEvent(platform::http::cancelEventName(&message));
  });
  Sent sent = sendMessage(key, [&](zarvo_tyx::RestfulCommunicationBroker& broker, std::string& answer) {
    return broker.send(message, answer, 60);
  });
  canceller.join();
  EXPECT_TRUE(signalled);
  EXPECT_EQ(sent.status, kTransportCancelled);
  EXPECT_EQ(sent.answer, "");
  EXPECT_LT(sent.took, 30s);
  // The event is gone with its request.
  EXPECT_FALSE(platform::http::signalCancelEvent(platform::http::cancelEventName(&message)));
}

}  // namespace
