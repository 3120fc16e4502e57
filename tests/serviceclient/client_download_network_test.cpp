// The client download through its export against real peers (nginx, the fault server, tinyproxy):
// a file at its target path or under its URL's name, every kind of failed download answered with 15,
// the session's proxy credentials through a proxy that asks for them (and in no log), and the one
// pause the adaptor takes before it sees a download that ended at once.
#include "runtime/default_log_file.h"
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/launch/tinyproxy_peer.h"
#include "tests/download/download_network.h"
#include "tests/serviceclient/service_client_fixture.h"
#include "tests/support/sha256.h"
#include "zarvojq/tyx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zjqtest::LogLine;
using zjqtest::TyxLine;
using zjqtest::TyxLines;

constexpr char kProxyUser[] = "zjq-user";
constexpr char kProxyPassword[] = "zjq-proxy-Secret-9";
constexpr char kProxyCredentialsBase64[] = "empxLXVzZXI6empxLXByb3h5LVNlY3JldC05";  // "user:password"

struct Answer {
  int code = -1;
  std::vector<TyxLine> lines;         // the service client's, through its log callback
  std::vector<LogLine> adaptorLines;  // the adaptor's, in the default log file
};

class ClientDownloadNetworkTest : public zjqtest::DownloadNetworkTest {
 protected:
  ClientDownloadNetworkTest() {
    useSettings("");
    TyxLines::instance().take();
    setTyxLogCallback(&TyxLines::record);
  }
  ~ClientDownloadNetworkTest() override {
    if (session_) TYX_CloseSession(session_);
    setTyxLogCallback(nullptr);
  }

  // The settings of the test: a short adaptor poll, then `more`.
  void useSettings(const std::string& more, int pollMs = 100) {
    writeSettings("download.adaptorPollMs = " + std::to_string(pollMs) + "\n" + more);
  }

  void setProxyCredentials(const char* user, const char* password) {
    ASSERT_EQ(TYX_SetProxyDetails(session_, nullptr, user, password, 0), TYXResult_Success);
  }

  Answer download(const std::string& url, const std::string& target) {
    TyxLines::instance().take();
    adaptorLog_.newLines();
    Answer answer;
    answer.code = TYX_DownloadZarvoJQClientFromPath(session_, url.c_str(), target.c_str());
    answer.lines = TyxLines::instance().take();
    answer.adaptorLines = zjqtest::linesOf(adaptorLog_.newLines(), "GDEWrapper");
    return answer;
  }

  // The service client's line, the first of the two the export writes.
  static std::string resultLine(const Answer& answer) {
    EXPECT_EQ(answer.lines.size(), 2u);
    if (answer.lines.empty()) return "";
    EXPECT_EQ(answer.lines.front().level, kTyxLogInfo);
    EXPECT_TRUE(answer.lines.back().text.starts_with("ZarvoJQ client download status - [" +
                                                     std::to_string(answer.code) + "] took - ["))
        << answer.lines.back().text;
    return answer.lines.front().text;
  }

  static std::string lastAdaptorLine(const Answer& answer) {
    return answer.adaptorLines.empty() ? "" : answer.adaptorLines.back().level + " " + answer.adaptorLines.back().message;
  }

  std::string defaultLogPath() const { return zjqtest::engineSandbox().temp() + "/zarvojq.log"; }

  TYXSession* session_ = TYX_CreateSession();

 private:
  DefaultLogFile defaultLog_;
  zjqtest::LogTail adaptorLog_{defaultLogPath()};
};

TEST_F(ClientDownloadNetworkTest, TheFileArrivesAtItsTargetPathOrUnderItsUrlNameInAFolder) {
  ASSERT_NE(session_, nullptr);
  const std::string source = zjqtest::sha256Of(servedFile("ZarvoJQ-6.4.0.41.zip", (3u << 20) + 17));
  struct Case {
    std::string target;
    std::string arrivesAt;
  };
  const std::vector<Case> cases = {{at("dl/client.zip"), at("dl/client.zip")},
                                   {at("dl") + "/", at("dl/ZarvoJQ-6.4.0.41.zip")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::error_code ignored;
    fs::remove_all(at("dl"), ignored);
    Answer answer = download(nginx().url("/ZarvoJQ-6.4.0.41.zip"), c.target);
    EXPECT_EQ(answer.code, TYXResult_Success);
    EXPECT_EQ(resultLine(answer), "Client download successful");
    EXPECT_EQ(lastAdaptorLine(answer), "[INFO] Download successfully completed");
    EXPECT_EQ(zjqtest::sha256OfFile(c.arrivesAt), source);
    EXPECT_FALSE(fs::exists(c.arrivesAt + ".vrmdownload"));
  }
}

TEST_F(ClientDownloadNetworkTest, EveryDownloadThatFailsAnswers15) {
  ASSERT_NE(session_, nullptr);
  nginx();
  writeFile("www/present.zip", "the new package");
  std::filesystem::create_directories(at("dl"));
  // Twenty pieces, half a second apart: ten seconds for 100000 bytes.
  const std::string trickle = faults.url("/slow.zip?size=100000&trickle=500&pieces=20");
  struct Case {
    const char* name;
    std::string settings;
    std::string url;
    const char* existingTarget;  // the bytes of a file at the target before the download; none when null
    const char* adaptorLine;
  };
  const std::vector<Case> cases = {
      {"not found", "", nginx().url("/missing.zip"), nullptr, "[DEBUG] Download failed with error : 7"},
      {"past the deadline", "download.deadlineSeconds = 2\n", trickle, nullptr,
       "[DEBUG] Download failed with error : 7"},
      {"below the lowest speed", "download.lowSpeedBytesPerSecond = 1000000\ndownload.lowSpeedSeconds = 2\n",
       trickle, nullptr, "[DEBUG] Download failed with error : 7"},
      {"an existing target", "", nginx().url("/present.zip"), "the old package", "[DEBUG] Download failed with error : 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useSettings(c.settings);
    const std::string target = at("dl/client.zip");
    std::error_code ignored;
    fs::remove(target, ignored);
    if (c.existingTarget) writeFile("dl/client.zip", c.existingTarget);
    Answer answer = download(c.url, target);
    EXPECT_EQ(answer.code, TYXResult_DownloadFailed);
    EXPECT_EQ(resultLine(answer), "Client download failed with error : -999");
    EXPECT_EQ(lastAdaptorLine(answer), c.adaptorLine);
    if (c.existingTarget) {
      EXPECT_EQ(zjqtest::fileBytes(target), c.existingTarget);
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

TEST_F(ClientDownloadNetworkTest, TheSessionsProxyCredentialsAnswerTheProxysDemandAndNoLogHoldsThem) {
  ASSERT_NE(session_, nullptr);
  const std::string source = zjqtest::sha256Of(servedFile("client.zip", 400000));
  peers::TinyproxyPeer proxy(work_.string(), kProxyUser, kProxyPassword);
  setenv("https_proxy", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  struct Case {
    const char* password;
    int code;
    std::size_t proxyRequests;  // the first one without credentials, answered with 407
  };
  for (const Case& c : {Case{kProxyPassword, TYXResult_Success, 2}, Case{"zjq-wrong-Secret", TYXResult_DownloadFailed, 2}}) {
    SCOPED_TRACE(c.password);
    setProxyCredentials(kProxyUser, c.password);
    std::error_code ignored;
    fs::remove_all(at("dl"), ignored);
    std::size_t proxyLogBefore = proxy.log().size();
    Answer answer = download(nginx().url("/client.zip"), at("dl/client.zip"));
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(resultLine(answer), c.code == TYXResult_Success ? "Client download successful"
                                                              : "Client download failed with error : -999");
    if (c.code == TYXResult_Success) {
      EXPECT_EQ(zjqtest::sha256OfFile(at("dl/client.zip")), source);
    }
    std::string proxied = proxy.log().substr(proxyLogBefore);
    std::size_t requests = 0;
    for (std::size_t at = proxied.find("]: Request ("); at != std::string::npos; at = proxied.find("]: Request (", at + 1))
      ++requests;
    EXPECT_EQ(requests, c.proxyRequests) << proxied;
  }
  const std::string logs[] = {zjqtest::fileBytes(defaultLogPath()), zjqtest::engineLogText()};
  for (const std::string& log : logs) {
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(kProxyPassword), std::string::npos);
    EXPECT_EQ(log.find(kProxyCredentialsBase64), std::string::npos);
  }
}

// The engine completes a file of ten bytes long before the adaptor's first look.
TEST_F(ClientDownloadNetworkTest, ADownloadThatEndsWithinTheFirstPollIsSeenAfterOnePause) {
  ASSERT_NE(session_, nullptr);
  constexpr int kPollMs = 3000;
  useSettings("", kPollMs);
  servedFile("tiny.zip", 10);
  zjqtest::EngineLogTail engineLog;
  Answer answer = download(nginx().url("/tiny.zip"), at("dl/tiny.zip"));
  EXPECT_EQ(answer.code, TYXResult_Success);
  EXPECT_EQ(resultLine(answer), "Client download successful");
  EXPECT_EQ(answer.adaptorLines, (std::vector<LogLine>{{"[INFO]", "GDEWrapper", "Download successfully completed"}}))
      << "one look, at the completed download";
  double took = std::strtod(answer.lines.back().text.c_str() + answer.lines.back().text.find("took - [") + 8, nullptr);
  EXPECT_GE(took, kPollMs);
  double engineTook = -1;
  for (const std::string& line : engineLog.newMessages("[INFO]"))
    if (std::size_t at = line.find("Time Taken:"); line.starts_with("File download complete") && at != std::string::npos)
      engineTook = std::strtod(line.c_str() + at + 11, nullptr);
  EXPECT_GE(engineTook, 0) << "the engine logged its completion";
  EXPECT_LT(engineTook, kPollMs) << "the download ended within the first pause";
}

}  // namespace
