// Trace lines of the HTTP downloader that must not carry secrets: the URL's query, the proxy's
// user information, the proxy credentials.
#include "download/http_downloader.h"
#include "tests/download/download_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class TraceLinesTest : public zjqtest::DownloadNetworkTest {
 protected:
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(TraceLinesTest, TheSizeProbeNamesThePathWithoutItsQuery) {
  zjqtest::OneRequest request(faults.url("/dl/file.zip?size=10&sig=secret"));
  zjqtest::EngineLogTail log;
  std::uint64_t size = 0;
  ASSERT_TRUE(request.downloader.fetchFileSize(&size));
  std::vector<std::string> lines = log.newMessages("[TRACE]");
  EXPECT_TRUE(has(lines, "Fetching the file size of 127.0.0.1/dl/file.zip")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "the remote file size now is 10"));
}

TEST_F(TraceLinesTest, TheProxyAndItsCredentialsAreNamedMasked) {
  setenv("https_proxy", ("http://zjq-user:zjq-secret@127.0.0.1:" + std::to_string(faults.port())).c_str(), 1);
  zjqtest::EngineLogTail log;
  zjqtest::OneRequest request("http://127.0.0.1:1/f?status=407&auth=1");
  request.preferences.settings.proxyUserName = "zjq-user";
  request.preferences.settings.proxyPassword = "zjq-secret";
  EXPECT_FALSE(request.downloader.startFullDownload());
  std::vector<std::string> lines = log.newMessages("[TRACE]");
  EXPECT_TRUE(has(lines, "Using manually set proxy on the machine - http://****@127.0.0.1:" + std::to_string(faults.port())))
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Trying to authenticate Proxy using latest set preferences  - username(****) and password(****)"));
  EXPECT_EQ(zjqtest::engineLogText().find("zjq-secret"), std::string::npos);
}

}  // namespace
