// Download preferences: the URL split, the clamps and defaults, the names and the header text.
#include "download/download_preferences.h"
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zjqtest::EngineTest;

struct UrlCase {
  std::string url;
  std::string host;
  std::uint32_t port;
  std::uint32_t secure;
  std::string path;
  std::string fileName;  // empty: no usable file name in the URL
};

TEST(ServerPath, IsSplitIntoSchemeHostPortPathAndFileName) {
  const UrlCase cases[] = {
      {"https://host:8443/a/b/file.zip", "host", 8443, 1, "a/b/file.zip", "file.zip"},
      {"HTTPS://Host/file.zip", "Host", 443, 1, "file.zip", "file.zip"},
      {"Https://host/file.zip", "host", 443, 1, "file.zip", "file.zip"},
      {"http://host/file.zip", "host", 80, 0, "file.zip", "file.zip"},
      {"ftp://host/file.zip", "host", 80, 0, "file.zip", "file.zip"},
      {"host/dir/file.bin", "host", 80, 0, "dir/file.bin", "file.bin"},
      {"http://host:8080/file", "host", 8080, 0, "file", "file"},
      {"https://host:/file", "host", 443, 1, "file", "file"},
      {"https://[::1]:8443/file", "[::1]", 8443, 1, "file", "file"},
      {"https://host/dl/file.zip?sig=a/b&x=1", "host", 443, 1, "dl/file.zip?sig=a/b&x=1", "file.zip"},
      {"https://host/file.zip?", "host", 443, 1, "file.zip?", "file.zip"},
      {"https://host/", "host", 443, 1, "", ""},
      {"https://host", "host", 443, 1, "", ""},
      {"https://host/dir/", "host", 443, 1, "dir/", ""},
      {"https://host/dir/..", "host", 443, 1, "dir/..", ""},
      {"https://host/dir/.", "host", 443, 1, "dir/.", ""},
      {"https://host/dir/a\\..\\b", "host", 443, 1, "dir/a\\..\\b", ""},
      {"https://host/?name=file.zip", "host", 443, 1, "?name=file.zip", ""},
  };
  for (const UrlCase& c : cases) {
    DownloadPreferences preferences;
    ASSERT_TRUE(preferences.parseServerPath(c.url)) << c.url;
    EXPECT_EQ(preferences.host, c.host) << c.url;
    EXPECT_EQ(preferences.port, c.port) << c.url;
    EXPECT_EQ(preferences.secure, c.secure) << c.url;
    EXPECT_EQ(preferences.path, c.path) << c.url;
    EXPECT_EQ(preferences.targetFileName, c.fileName) << c.url;
    EXPECT_EQ(preferences.temporaryFileName, c.fileName + ".vrmdownload") << c.url;
  }
}

TEST(TransferSettingsCopy, ClampsTheSegmentSizeAndKeepsTheThreadCountOutsideOneToFifteen) {
  constexpr std::uint32_t TransferSettings::*kSegmentSize = &TransferSettings::segmentSize;
  constexpr std::uint32_t TransferSettings::*kThreadCount = &TransferSettings::threadCount;
  const struct {
    std::uint32_t TransferSettings::*field;
    std::uint32_t given;
    std::uint32_t kept;
  } cases[] = {
      {kSegmentSize, 0, 0x10000},        {kSegmentSize, 0x8000, 0x10000},   {kSegmentSize, 0xFFFF, 0x10000},
      {kSegmentSize, 0x10000, 0x10000},  {kSegmentSize, 0x200000, 0x200000}, {kSegmentSize, 0x400000, 0x400000},
      {kSegmentSize, 0x400001, 0x400000}, {kSegmentSize, 0x500000, 0x400000},
      {kThreadCount, 0, 12},             {kThreadCount, 1, 1},               {kThreadCount, 7, 7},
      {kThreadCount, 15, 15},            {kThreadCount, 16, 12},             {kThreadCount, 0xFFFFFFFF, 12},
  };
  for (const auto& c : cases) {
    DownloadPreferences preferences;
    TransferSettings settings;
    settings.*c.field = c.given;
    ASSERT_TRUE(preferences.copySettings(settings));
    EXPECT_EQ(preferences.settings.*c.field, c.kept) << (c.field == kSegmentSize ? "segment size " : "threads ")
                                                     << c.given;
  }
}

TEST(TransferSettingsCopy, TakesNonEmptyTextsAndMergesOrReplacesTheHeaders) {
  DownloadPreferences preferences;
  TransferSettings first;
  first.proxyUserName = "user";
  first.proxyPassword = "secret";
  first.extraHeaders = {{"B", "2"}, {"A", "1"}};
  first.maxRetryAfterSeconds = 0;
  first.startAddress = 100;
  first.noRetrialOnHttpErrors = true;
  ASSERT_TRUE(preferences.copySettings(first));
  EXPECT_EQ(preferences.headerText, "A:1\r\nB:2\r\n") << "in name order";
  EXPECT_EQ(preferences.settings.maxRetryAfterSeconds, 0u) << "copied unchanged";
  EXPECT_EQ(preferences.settings.startAddress, 100u);
  EXPECT_TRUE(preferences.settings.noRetrialOnHttpErrors);

  TransferSettings merged;  // empty texts keep the earlier ones
  merged.extraHeaders = {{"B", "3"}, {"C", "4"}};
  ASSERT_TRUE(preferences.copySettings(merged));
  EXPECT_EQ(preferences.settings.proxyUserName, "user");
  EXPECT_EQ(preferences.settings.proxyPassword, "secret");
  EXPECT_EQ(preferences.headerText, "A:1\r\nB:3\r\nC:4\r\n");

  TransferSettings replacing;
  replacing.proxyUserName = "other";
  replacing.extraHeaders = {{"D", "5"}};
  replacing.replaceHeaders = true;
  ASSERT_TRUE(preferences.copySettings(replacing));
  EXPECT_EQ(preferences.settings.proxyUserName, "other");
  EXPECT_EQ(preferences.headerText, "D:5\r\n");
}

class InputTest : public EngineTest {
 protected:
  DownloadInput input(const std::string& url, const std::string& folder) const {
    DownloadInput in;
    in.serverfullpath = url;
    in.targetDirectory = folder;
    return in;
  }
};

TEST_F(InputTest, AnInputAtItsDefaultsDownloadsUnderTheUrlsFileName) {
  DownloadPreferences preferences;
  ASSERT_TRUE(preferences.initFromInput(input("https://host/pkg/client.zip", "/var/dl")));
  EXPECT_EQ(preferences.targetFolder, "/var/dl/");
  EXPECT_EQ(preferences.targetFileName, "client.zip");
  EXPECT_EQ(preferences.temporaryFileName, "client.zip.vrmdownload");
  EXPECT_EQ(preferences.url, "https://host/pkg/client.zip");
  EXPECT_EQ(preferences.settings.threadCount, 12u);
  EXPECT_EQ(preferences.settings.segmentSize, 0x200000u);
  EXPECT_TRUE(preferences.resumeEnabled);
  EXPECT_TRUE(preferences.adaptiveThreadCount);
  EXPECT_FALSE(preferences.bypassProxyAutoDetect);
  EXPECT_EQ(preferences.userAgent, "Vandrel");
  EXPECT_EQ(preferences.referrer, "Zarvo.referer");
  EXPECT_EQ(preferences.settings.maxRetryAfterSeconds, 60u);
}

TEST_F(InputTest, TheCallersNamesAndFolderWin) {
  DownloadInput in = input("https://host/pkg/client.zip?sig=1", "/var/dl/");
  in.targetFileName = "named.zip";
  in.userAgent = "Agent/1";
  in.referrer = "https://ref/";
  in.resumeEnabled = false;
  in.adaptiveThreadCount = false;
  in.bypassProxyAutoDetect = true;
  DownloadPreferences preferences;
  ASSERT_TRUE(preferences.initFromInput(in));
  EXPECT_EQ(preferences.targetFolder, "/var/dl//") << "one separator appended, also after one";
  EXPECT_EQ(preferences.targetFileName, "named.zip");
  EXPECT_EQ(preferences.temporaryFileName, "named.zip.vrmdownload");
  EXPECT_EQ(preferences.path, "pkg/client.zip?sig=1") << "the request keeps its query";
  EXPECT_EQ(preferences.userAgent, "Agent/1");
  EXPECT_EQ(preferences.referrer, "https://ref/");
  EXPECT_FALSE(preferences.resumeEnabled);
  EXPECT_FALSE(preferences.adaptiveThreadCount);
  EXPECT_TRUE(preferences.bypassProxyAutoDetect);

  DownloadPreferences here;
  ASSERT_TRUE(here.initFromInput(input("https://host/a.zip", "")));
  EXPECT_EQ(here.targetFolder, "") << "an empty folder stays empty: the working folder";
}

TEST_F(InputTest, WithoutAnyFileNameTheInputIsRefused) {
  zjqtest::EngineLogTail log;
  for (const std::string url : {"https://host/", "https://host/dir/..", "https://host/?sig=secret"}) {
    DownloadPreferences preferences;
    EXPECT_FALSE(preferences.initFromInput(input(url, "/var/dl"))) << url;
  }
  DownloadPreferences named;
  DownloadInput in = input("https://host/", "/var/dl");
  in.targetFileName = "given.zip";
  EXPECT_TRUE(named.initFromInput(in)) << "the caller's name suffices";

  DownloadPreferences empty;
  EXPECT_FALSE(empty.initFromInput(input("", "/var/dl")));
  EXPECT_EQ(log.newMessages("[ERROR]"), std::vector<std::string>{"ERROR: serverfullpath is empty in input structure of DLE"});
}

}  // namespace
