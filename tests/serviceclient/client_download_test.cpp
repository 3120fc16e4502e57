// The client download where no transfer runs: the record made from the target path and the
// session's proxy settings, and the answers and log lines of the export for refused arguments and a
// download the engine refuses.
#include "serviceclient/client_download.h"

#include "serviceclient/session_registry.h"
#include "tests/serviceclient/service_client_fixture.h"
#include "zarvojq/tyx.h"

#include <string>
#include <vector>

namespace {

using zjqtest::TyxLines;

class ClientDownloadTest : public zjqtest::ServiceClientTest {};

TEST_F(ClientDownloadTest, TheTargetPathIsSplitAtItsLastSlash) {
  struct Case {
    const char* target;
    std::string folder;
    std::string fileName;
  };
  const std::vector<Case> cases = {
      {"/var/opt/zarvo/client/ZarvoJQ.zip", "/var/opt/zarvo/client", "ZarvoJQ.zip"},
      {"/var/opt/zarvo/client/", "/var/opt/zarvo/client", ""},
      {"ZarvoJQ.zip", "", ""},
      {"", "", ""},
      {"/ZarvoJQ.zip", "/", "ZarvoJQ.zip"},
      {"/", "/", ""},
      {"client/ZarvoJQ.zip", "client", "ZarvoJQ.zip"},
      {"client//ZarvoJQ.zip", "client/", "ZarvoJQ.zip"},
      {"C:\\client\\ZarvoJQ.zip", "", ""},
      {"client/a\\b.zip", "client", "a\\b.zip"},
      {"cli\xffnt/\xfe.zip", "cli\xEF\xBF\xBDnt", "\xEF\xBF\xBD.zip"},  // invalid UTF-8 becomes U+FFFD
  };
  ProxyDetails proxy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ClientDownloadRecord record = clientDownloadRecordOf("https://cdn.test/ZarvoJQ.zip?sig=1", c.target, proxy);
    EXPECT_EQ(record.folder, c.folder);
    EXPECT_EQ(record.fileName, c.fileName);
    EXPECT_EQ(record.url, "https://cdn.test/ZarvoJQ.zip?sig=1");
  }
}

TEST_F(ClientDownloadTest, TheSessionsProxyCredentialsGoWithTheRecord) {
  TYXSession* session = TYX_CreateSession();
  ASSERT_NE(session, nullptr);
  const ProxyDetails& proxy = session_registry::find(session)->proxyDetails();

  ClientDownloadRecord unset = clientDownloadRecordOf("https://cdn.test/p.zip", "/tmp/p.zip", proxy);
  EXPECT_EQ(unset.proxyUser, "");
  EXPECT_EQ(unset.proxyPassword, "");

  ASSERT_EQ(TYX_SetProxyDetails(session, "proxy.test", "zjq-user", "zjq-p\xe4ss", 3128), TYXResult_Success);
  ClientDownloadRecord named = clientDownloadRecordOf("https://cdn.test/p.zip", "/tmp/p.zip", proxy);
  EXPECT_EQ(named.proxyUser, "zjq-user");
  EXPECT_EQ(named.proxyPassword, "zjq-p\xEF\xBF\xBDss");

  ASSERT_EQ(TYX_SetProxyDetails(session, nullptr, "other-user", "", 0), TYXResult_Success);
  ClientDownloadRecord automatic = clientDownloadRecordOf("https://cdn.test/p.zip", "/tmp/p.zip", proxy);
  EXPECT_EQ(automatic.proxyUser, "other-user");
  EXPECT_EQ(automatic.proxyPassword, "");
  EXPECT_EQ(TYX_CloseSession(session), TYXResult_Success);
}

TEST_F(ClientDownloadTest, TheExportChecksItsArgumentsAndAnswers15ForARefusedDownload) {
  TYXSession* session = TYX_CreateSession();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(TYX_SetProxyDetails(session, nullptr, "zjq-user", "zjq-download-secret", 0), TYXResult_Success);
  TyxLines::instance().take();
  const std::string target = sandbox_.temp() + "/ZarvoJQ.zip";
  struct Case {
    const char* name;
    const char* url;
    const char* target;
    int code;
    const char* line;  // at level 4 before the timing line; none for a NULL argument
  };
  const std::vector<Case> cases = {
      {"NULL URL", nullptr, target.c_str(), TYXResult_NullArgument, nullptr},
      {"NULL target", "https://cdn.test/ZarvoJQ.zip", nullptr, TYXResult_NullArgument, nullptr},
      {"an empty URL the engine refuses", "", target.c_str(), TYXResult_DownloadFailed,
       "Client download failed with error : -2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TYX_DownloadZarvoJQClientFromPath(session, c.url, c.target), c.code);
    std::vector<zjqtest::TyxLine> lines = TyxLines::instance().take();
    ASSERT_EQ(lines.size(), c.line ? 2u : 1u);
    if (c.line) {
      EXPECT_EQ(lines.front().level, kTyxLogInfo);
      EXPECT_EQ(lines.front().text, c.line);
    }
    EXPECT_EQ(lines.back().level, kTyxLogInfo);
    EXPECT_TRUE(lines.back().text.starts_with("ZarvoJQ client download status - [" + std::to_string(c.code) +
                                              "] took - ["))
        << lines.back().text;
    for (const zjqtest::TyxLine& line : lines) EXPECT_EQ(line.text.find("zjq-download-secret"), std::string::npos);
  }
  EXPECT_EQ(TYX_CloseSession(session), TYXResult_Success);
}

}  // namespace
