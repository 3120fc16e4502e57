// The HTTP downloader against real servers: what each server behaviour becomes in each mode (error
// type, then the error manager's code and action), the range answer it insists on, the proxy's 407,
// the requests it sends and the headers it logs.
#include "download/download_file.h"
#include "download/download_error_manager.h"
#include "download/http_downloader.h"
#include "platform/http/auth_scheme.h"
#include "platform/http/http_errors.h"
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/faultserver/query_escape.h"
#include "testpeers/launch/loopback_probe.h"
#include "testpeers/launch/tinyproxy_peer.h"
#include "tests/download/download_network.h"
#include "tests/http/test_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zjqtest::Mode;
using zjqtest::OneRequest;

enum class Peer { Faults, FaultsAsProxy, UnknownHost, RefusedPort, TlsToPlain, OutputFile };

struct Outcome {
  bool ok = false;
  DownloadErrorType type = ERROR_NONE;
  std::int32_t code = 0;
  ErrorAction action = ACTION_NONE;
  std::int32_t retryAfter = 0;  // of the downloader's record
};

Outcome success() { return {true}; }
Outcome failure(DownloadErrorType type, std::int32_t code, ErrorAction action, std::int32_t retryAfter = 0) {
  return {false, type, code, action, retryAfter};
}

struct Behaviour {
  const char* name;
  Peer peer;
  std::string target;
  Outcome multiStream;
  Outcome singleStream;
  Outcome noRetrial;

  const Outcome& in(Mode mode) const {
    return mode == Mode::MultiStream ? multiStream : mode == Mode::SingleStream ? singleStream : noRetrial;
  }
};

Behaviour sameInEveryMode(const char* name, Peer peer, std::string target, Outcome outcome) {
  return {name, peer, std::move(target), outcome, outcome, outcome};
}

const std::vector<Behaviour>& behaviours() {
  static const std::vector<Behaviour> rows = {
      sameInEveryMode("whole body", Peer::Faults, "/f?size=70000", success()),
      sameInEveryMode("reset in the body", Peer::Faults, "/f?size=100000&reset=5000",
                      failure(ERROR_HTTP_CONNECTION_ERR, kEngineConnectionLost, ACTION_RETRY)),
      sameInEveryMode("stall in the body", Peer::Faults, "/f?size=100000&stall=3000",
                      failure(http_timeout_error, kEngineConnectionLost, ACTION_RETRY)),
      sameInEveryMode("answer that is not HTTP", Peer::Faults, "/f?garbage=1",
                      failure(ERROR_HTTP_INVALID_RESPONSE, kEngineHttpError, ACTION_RETRY)),
      {"408", Peer::Faults, "/f?size=10&status=408", failure(http_timeout_error, kEngineConnectionLost, ACTION_RETRY),
       failure(http_backoff_error, kEngineHttpError, ACTION_WAIT_AND_RETRY),
       failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL)},
      {"429", Peer::Faults, "/f?size=10&status=429&retry-after=3", failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL),
       failure(http_backoff_error, kEngineHttpError, ACTION_WAIT_AND_RETRY, 3),
       failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL)},
      {"503 with a Retry-After below the maximum", Peer::Faults, "/f?size=10&status=503&retry-after=5",
       failure(ERROR_HTTP_INTERMITTENT, kEngineHttpError, ACTION_RETRY),
       failure(http_backoff_error, kEngineHttpError, ACTION_WAIT_AND_RETRY, 5),
       failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL)},
      {"503 with a Retry-After above the maximum", Peer::Faults, "/f?size=10&status=503&retry-after=61",
       failure(ERROR_HTTP_INTERMITTENT, kEngineHttpError, ACTION_RETRY),
       failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL, 61),
       failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL)},
      {"504 without Retry-After", Peer::Faults, "/f?size=10&status=504",
       failure(ERROR_HTTP_INTERMITTENT, kEngineHttpError, ACTION_RETRY),
       failure(http_backoff_error, kEngineHttpError, ACTION_WAIT_AND_RETRY, 0),
       failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL)},
      sameInEveryMode("401", Peer::Faults, "/f?size=10&status=401&auth=1",
                      failure(ERROR_HTTP_UNAUTHORIZED, kEngineNotAuthorised, ACTION_FATAL)),
      sameInEveryMode("404", Peer::Faults, "/f?size=10&status=404", failure(ERROR_HTTP_NOT_FOUND, kEngineNotFound, ACTION_FATAL)),
      sameInEveryMode("416", Peer::Faults, "/f?size=10&status=416", failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL)),
      sameInEveryMode("407 twice, after one resend", Peer::FaultsAsProxy, "/f?status=407&auth=1",
                      failure(ERROR_HTTP_PROXY_AUTH, kEngineProxyAuthRequired, ACTION_PAUSE)),
      sameInEveryMode("unknown host", Peer::UnknownHost, "/f",
                      failure(ERROR_HTTP_CANNOT_CONNECT, kEngineCannotConnect, ACTION_PAUSE)),
      sameInEveryMode("refused port", Peer::RefusedPort, "/f",
                      failure(ERROR_HTTP_CANNOT_CONNECT, kEngineCannotConnect, ACTION_PAUSE)),
      {"200 to a range request", Peer::Faults, "/f?size=1000&ranges=ignore",
       failure(ERROR_HTTP_RANGE_NOT_HONOURED, kEngineHttpError, ACTION_FATAL), success(),
       failure(ERROR_HTTP_RANGE_NOT_HONOURED, kEngineHttpError, ACTION_FATAL)},
      {"206 of another range", Peer::Faults, "/f?size=1000&ranges=shifted",
       failure(ERROR_HTTP_RANGE_NOT_HONOURED, kEngineHttpError, ACTION_FATAL), success(),
       failure(ERROR_HTTP_RANGE_NOT_HONOURED, kEngineHttpError, ACTION_FATAL)},
      sameInEveryMode("redirect from https to http", Peer::TlsToPlain, "/f?location=",
                      failure(ERROR_HTTP_FATAL, kEngineHttpError, ACTION_FATAL)),
      sameInEveryMode("output file in a missing folder", Peer::OutputFile, "",
                      failure(ERROR_FILE_SYSTEM, kEngineInvalidPath, ACTION_PAUSE)),
  };
  return rows;
}

// The "size=" of a target, 0 without one.
std::uint64_t sizeIn(const std::string& target) {
  std::size_t at = target.find("size=");
  return at == std::string::npos ? 0 : std::stoull(target.substr(at + 5));
}

class HttpDownloaderTest : public zjqtest::DownloadNetworkTest {
 protected:
  HttpDownloaderTest() {
    writeSettings("http.caFile = " + certs().caFile + "\ndownload.receiveTimeoutMs = 1000\n");
  }

  static const zjqtest::TestCertificates& certs() {
    static const zjqtest::TestCertificates made = [] {
      std::string folder = zjqtest::engineSandbox().root().string() + "/certs";
      std::filesystem::create_directories(folder);
      return zjqtest::makeTestCertificates(folder);
    }();
    return made;
  }

  std::string urlFor(const Behaviour& row) {
    switch (row.peer) {
      case Peer::Faults: return faults.url(row.target);
      case Peer::FaultsAsProxy: return "http://127.0.0.1:1" + row.target;
      case Peer::UnknownHost: return "http://" + std::string(64, 'z') + ".invalid" + row.target;
      case Peer::RefusedPort: return "http://127.0.0.1:" + std::to_string(peers::freeLoopbackPort()) + row.target;
      case Peer::TlsToPlain: return tls.url(row.target + faultserver::escapedForQuery(faults.url("/back?size=20")));
      case Peer::OutputFile: break;
    }
    return {};
  }

  // The downloader's record for one request in `mode`; success when the whole body came.
  DownloadErrorRecord run(const Behaviour& row, Mode mode, bool& ok) {
    if (row.peer == Peer::OutputFile) {
      DownloadFile file;
      ok = file.open(at("missing/file.vrmdownload"));
      return file.getError();
    }
    if (row.peer == Peer::FaultsAsProxy) setenv("https_proxy", ("127.0.0.1:" + std::to_string(faults.port())).c_str(), 1);
    OneRequest request(urlFor(row), mode);
    request.preferences.settings.proxyUserName = "zjq-user";
    request.preferences.settings.proxyPassword = "zjq-secret";
    unsetenv("https_proxy");
    std::uint64_t size = sizeIn(row.target);
    bool started = mode == Mode::SingleStream || size == 0 ? request.downloader.startFullDownload()
                                                            : request.downloader.startRangeDownload(0, size - 1);
    std::string body;
    ok = started && request.readAll(body);
    if (ok) {
      EXPECT_EQ(body, faultserver::patternBytes(0, size));
    }
    return request.downloader.getError();
  }

  peers::FaultServerPeer tls{work_.string(), &certs().trusted};
};

TEST_F(HttpDownloaderTest, EachServerBehaviourInEachModeGetsTheTablesTypeCodeAndAction) {
  for (Mode mode : {Mode::MultiStream, Mode::SingleStream, Mode::NoRetrial}) {
    for (const Behaviour& row : behaviours()) {
      SCOPED_TRACE(std::string(row.name) + " (" + zjqtest::modeName(mode) + ")");
      const Outcome& expected = row.in(mode);
      bool ok = false;
      DownloadErrorRecord record = run(row, mode, ok);
      ASSERT_EQ(ok, expected.ok) << "error type " << record.type << " code " << record.code;
      if (ok) continue;
      EXPECT_EQ(record.type, expected.type);
      EXPECT_EQ(record.retryAfterSeconds, expected.retryAfter);
      zjqtest::ScriptedClock clock;
      DownloadErrorManager manager(clock);
      EXPECT_EQ(manager.classifyError(record), expected.action);
      EXPECT_EQ(manager.lastError().code, expected.code);
      if (expected.action == ACTION_WAIT_AND_RETRY) {
        EXPECT_GE(manager.lastError().retryAfterSeconds, 10);
        EXPECT_LE(manager.lastError().retryAfterSeconds, 14);
      }
    }
  }
}

TEST_F(HttpDownloaderTest, ARequestCarriesTheAgentReferrerNoCacheLinesSortedExtraHeadersAndItsRange) {
  DownloadInput input;
  input.serverfullpath = faults.url("/shape?size=300");
  input.settings.extraHeaders = {{"X-B", "2"}, {"X-A", "1"}};
  DownloadPreferences preferences;
  ASSERT_TRUE(preferences.initFromInput(input));
  HttpSession session;
  DownloadError error;
  ASSERT_TRUE(session.open(&preferences, &error));
  HttpDownloader downloader;
  ASSERT_TRUE(downloader.init(session, preferences));
  ASSERT_TRUE(downloader.startRangeDownload(100, 199));
  std::vector<std::string> seen = faults.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].starts_with("GET /shape?size=300 HTTP/1.1\n")) << seen[0];
  for (const char* line : {"User-Agent: Vandrel\n", "Referer: Zarvo.referer\n", "Pragma: no-cache\n",
                           "Cache-Control: no-cache\n", "Range: bytes=100-199\n"})
    EXPECT_NE(seen[0].find(line), std::string::npos) << line << " missing in\n" << seen[0];
  EXPECT_LT(seen[0].find("X-A: 1\n"), seen[0].find("X-B: 2\n")) << seen[0];
  EXPECT_EQ(seen[0].find("Proxy-Authorization"), std::string::npos);

  // The request is active: a second start sends nothing; the body is the range.
  ASSERT_TRUE(downloader.startRangeDownload(100, 199));
  EXPECT_EQ(faults.requests().size(), 1u);
  std::string body(100, '\0');
  std::uint32_t read = 0;
  std::string got;
  while (downloader.readData(body.data(), read, 30) == READ_DATA) {
    EXPECT_LE(read, 30u);
    got.append(body.data(), read);
  }
  EXPECT_EQ(got, faultserver::patternBytes(100, 100));
}

TEST_F(HttpDownloaderTest, TheSizeProbeReadsContentLengthAndAMissingOneIsSizeZero) {
  OneRequest known(faults.url("/f?size=12345"));
  std::uint64_t size = 1;
  ASSERT_TRUE(known.downloader.fetchFileSize(&size));
  EXPECT_EQ(size, 12345u);
  std::string etag;
  ASSERT_TRUE(known.downloader.retrieveHeaderFromHttpRequest(HttpHeaderQuery::ETag, etag));
  EXPECT_EQ(etag, "\"zjq-12345\"");

  // A missing Retry-After is no error; a missing ETag is one.
  std::string value;
  EXPECT_FALSE(known.downloader.retrieveHeaderFromHttpRequest(HttpHeaderQuery::RetryAfter, value));
  EXPECT_EQ(known.downloader.getError().type, ERROR_NONE);

  OneRequest chunked(faults.url("/f?size=500&body=chunked"));
  size = 1;
  ASSERT_TRUE(chunked.downloader.fetchFileSize(&size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(chunked.downloader.getError().type, ERROR_HTTP_FATAL) << "the missing length is an error of its own";
}

}  // namespace

namespace {

// The fault server stands in for a proxy that answers every request with 407 and offers Basic and
// NTLM; tinyproxy is a real proxy with Basic only.
class ProxyAnswerTest : public HttpDownloaderTest {
 protected:
  void useProxy(std::uint16_t port) { setenv("https_proxy", ("127.0.0.1:" + std::to_string(port)).c_str(), 1); }
};

TEST_F(ProxyAnswerTest, A407IsAnsweredOnceWithTheStrongestOfferedSchemeThenFailsAsProxyAuth) {
  useProxy(faults.port());
  OneRequest request("http://127.0.0.1:1/f?status=407&auth=1");
  request.preferences.settings.proxyUserName = "zjq-user";
  request.preferences.settings.proxyPassword = "zjq-secret";
  EXPECT_FALSE(request.downloader.startFullDownload());
  EXPECT_EQ(request.downloader.getError().type, ERROR_HTTP_PROXY_AUTH);
  std::uint32_t expected =
      platform::http::authSchemeAvailable(platform::http::kAuthSchemeNtlm) ? platform::http::kAuthSchemeNtlm
                                                                           : platform::http::kAuthSchemeBasic;
  EXPECT_EQ(request.preferences.proxyAuthScheme, expected);
  EXPECT_TRUE(request.preferences.useProxyCredentials);
  std::vector<std::string> seen = faults.requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().find("Proxy-Authorization"), std::string::npos) << seen.front();
  const char* answer = expected == platform::http::kAuthSchemeNtlm ? "Proxy-Authorization: NTLM " : "Proxy-Authorization: Basic ";
  EXPECT_NE(seen.back().find(answer), std::string::npos) << seen.back();
  EXPECT_EQ(seen.back().find("Proxy-Authorization: Basic"), std::string::npos) << "Basic is never chosen over NTLM";
}

TEST_F(ProxyAnswerTest, WithoutAUserNameTheResendCarriesNoCredentials) {
  useProxy(faults.port());
  OneRequest request("http://127.0.0.1:1/f?status=407&auth=1");
  EXPECT_FALSE(request.downloader.startFullDownload());
  EXPECT_EQ(request.downloader.getError().type, ERROR_HTTP_PROXY_AUTH);
  std::vector<std::string> seen = faults.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const std::string& block : seen) EXPECT_EQ(block.find("Proxy-Authorization"), std::string::npos) << block;
}

TEST_F(ProxyAnswerTest, ARealProxyLetsTheResendThroughAndLaterRequestsSendTheCredentialsAtOnce) {
  peers::TinyproxyPeer proxy(work_.string(), "zjq-user", "zjq-secret");
  useProxy(proxy.port());
  OneRequest request(faults.url("/via?size=5000"));
  request.preferences.settings.proxyUserName = "zjq-user";
  request.preferences.settings.proxyPassword = "zjq-secret";
  ASSERT_TRUE(request.downloader.startFullDownload()) << request.downloader.getError().type;
  std::string body;
  ASSERT_TRUE(request.readAll(body));
  EXPECT_EQ(body, faultserver::patternBytes(0, 5000));
  EXPECT_EQ(request.preferences.proxyAuthScheme, platform::http::kAuthSchemeBasic);
  EXPECT_EQ(faults.requests().size(), 1u);

  // The preferences remember the 407: the next downloader needs no resend.
  HttpDownloader next;
  ASSERT_TRUE(next.init(request.session, request.preferences));
  std::size_t answeredBefore = proxy.log().size();
  ASSERT_TRUE(next.startFullDownload());
  EXPECT_EQ(faults.requests().size(), 2u);
  // One request reached the proxy: the credentials went with the first one, no 407 and resend.
  std::string answered = proxy.log().substr(answeredBefore);
  std::size_t requests = 0;
  for (std::size_t at = answered.find("]: Request ("); at != std::string::npos; at = answered.find("]: Request (", at + 1))
    ++requests;
  EXPECT_EQ(requests, 1u) << answered;
}

TEST_F(ProxyAnswerTest, AWrongPasswordIsRefusedByTinyproxyAsUnauthorised) {
  peers::TinyproxyPeer proxy(work_.string(), "zjq-user", "zjq-secret");
  useProxy(proxy.port());
  OneRequest request(faults.url("/via?size=10"));
  request.preferences.settings.proxyUserName = "zjq-user";
  request.preferences.settings.proxyPassword = "wrong";
  EXPECT_FALSE(request.downloader.startFullDownload());
  EXPECT_EQ(request.downloader.getError().type, ERROR_HTTP_UNAUTHORIZED);
  EXPECT_TRUE(faults.requests().empty());
}

TEST_F(HttpDownloaderTest, LoggedHeadersMaskCookiesCredentialsAndQueries) {
  OneRequest request(faults.url("/f?size=10&header=Set-Cookie%3A%20sid%3Dsecret-one&header=Content-Location%3A%20%2Fx%3Fsig%3Dsecret-two&header=Authorization%3A%20Bearer%20secret-three"));
  zjqtest::EngineLogTail log;
  ASSERT_TRUE(request.downloader.sendRequest(request.preferences.path, "HEAD", {}, true));
  std::vector<std::string> lines = log.newMessages("[INFO]");
  auto logged = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Header contents: ");
  });
  ASSERT_NE(logged, lines.end()) << ::testing::PrintToString(lines);
  for (const char* shown : {"HTTP/1.1 200 OK", "Set-Cookie: ****", "Content-Location: /x?****", "Authorization: ****",
                            "ETag: \"zjq-10\""})
    EXPECT_NE(logged->find(shown), std::string::npos) << shown << " missing in " << *logged;
  EXPECT_EQ(zjqtest::engineLogText().find("secret"), std::string::npos) << *logged;
}

TEST_F(HttpDownloaderTest, AReadFromAnUnboundOrIdleDownloaderIsNotInitialised) {
  HttpDownloader unbound;
  char buffer[16];
  std::uint32_t read = 7;
  EXPECT_EQ(unbound.readData(buffer, read, sizeof buffer), READ_NOT_INITIALISED);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(unbound.getError().type, ERROR_NOT_INITIALIZED);
  EXPECT_FALSE(unbound.startFullDownload());
  EXPECT_EQ(unbound.getError().type, ERROR_NOT_INITIALIZED);

  OneRequest request(faults.url("/f?size=10"));
  EXPECT_EQ(request.downloader.readData(buffer, read, sizeof buffer), READ_NOT_INITIALISED) << "no GET was sent";
  ASSERT_TRUE(request.downloader.startFullDownload());
  request.downloader.closeRequest();
  EXPECT_EQ(request.downloader.readData(buffer, read, sizeof buffer), READ_NOT_INITIALISED);
}

}  // namespace
