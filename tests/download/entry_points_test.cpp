// The engine's entry points: the library reference, the downloader handle, and the engine log.
#include "download/file_downloader.h"
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using zjqtest::EngineTest;

constexpr char kStartBanner[] = "*******************start of Download****************";
constexpr char kVersionLine[] = "GDE Version is 10.0.0.1 (BuildVersion: 6.0; BuildDate: Mon Apr 11 2016 08:48:58 )";
constexpr char kEndBanner[] = "*******************End****************\\n\\n";  // its newlines escaped

class EntryPointsTest : public EngineTest {
 protected:
  DownloadInput input(const std::string& url) const {
    DownloadInput in;
    in.serverfullpath = url;
    in.targetDirectory = at("dl");
    return in;
  }
};

TEST_F(EntryPointsTest, TheEngineLogIsAUtf16FileBelowTheTempFolder) {
  EXPECT_EQ(engineLogFolder(), zjqtest::engineSandbox().temp() + "/VandrelApp/BXT/ZarvoDownload/");
  LibRef* ref = nullptr;
  ASSERT_EQ(initializeLibRef(&ref), 0);
  std::string bytes = zjqtest::fileBytes(zjqtest::engineLogPath());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "UTF-16LE with its byte-order mark";
  EXPECT_EQ(releaseLibRef(&ref), 0);
}

TEST_F(EntryPointsTest, LibraryReferenceCodesAndBanners) {
  zjqtest::EngineLogTail log;
  LibRef* ref = nullptr;
  ASSERT_EQ(initializeLibRef(&ref), 0);
  ASSERT_NE(ref, nullptr);
  LibRef* first = ref;
  EXPECT_EQ(initializeLibRef(&ref), 30);
  EXPECT_EQ(ref, first);
  EXPECT_EQ(releaseLibRef(&ref), 0);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(releaseLibRef(&ref), -3);
  EXPECT_EQ(initializeLibRef(nullptr), -3);
  EXPECT_EQ(releaseLibRef(nullptr), -3);
  // Trace lines ("lib ref already initialized") stay out at the information level.
  EXPECT_EQ(log.newMessages(), (std::vector<std::string>{kStartBanner, kVersionLine, kStartBanner, kVersionLine,
                                                         kEndBanner, kEndBanner, kEndBanner}));
}

TEST_F(EntryPointsTest, AHandleNeedsALibraryReferenceAndIsMadeOnce) {
  LibRef* ref = nullptr;
  FileDownloader* handle = nullptr;
  zjqtest::EngineLogTail log;
  EXPECT_EQ(createFileDownloader(&ref, &handle), -3);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(log.newMessages("[WARN]"), std::vector<std::string>{"createFileDownloader: invalid param"});

  ASSERT_EQ(initializeLibRef(&ref), 0);
  ASSERT_EQ(createFileDownloader(&ref, &handle), 0);
  ASSERT_NE(handle, nullptr);
  FileDownloader* first = handle;
  EXPECT_EQ(createFileDownloader(&ref, &handle), 30);
  EXPECT_EQ(handle, first);
  destroyFileDownloader(&handle);
  EXPECT_EQ(handle, nullptr);
  destroyFileDownloader(&handle);
  EXPECT_EQ(releaseLibRef(&ref), 0);
}

TEST_F(EntryPointsTest, BeforeInitNothingIsReportedAndStartIsRefused) {
  FileDownloader handle;
  DownloadProgress progress{77, 5, 99};
  EXPECT_EQ(handle.getProgress(&progress), 10);
  EXPECT_EQ(progress.bytesWritten, 77u) << "the record is not touched";
  EXPECT_EQ(progress.state, 99);

  DownloadError error;
  error.code = 5;
  ASSERT_EQ(handle.getError(&error), 0);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(error.systemError, 0u);
  EXPECT_EQ(error.message, "");
  EXPECT_TRUE(error.recoverable);
  EXPECT_EQ(error.action, static_cast<std::uint32_t>(ACTION_PAUSE));

  EXPECT_EQ(handle.start(), -4);
  ASSERT_EQ(handle.getError(&error), 0);
  EXPECT_EQ(error.code, -10);
  EXPECT_EQ(error.message, "download yet not initialized");
  EXPECT_TRUE(error.recoverable);
  EXPECT_EQ(handle.stop(), 0);
}

TEST_F(EntryPointsTest, ARefusedInputLeavesTheHandleUninitialised) {
  FileDownloader handle;
  zjqtest::EngineLogTail log;
  EXPECT_EQ(handle.init(input("https://host/")), -1);
  DownloadError error;
  ASSERT_EQ(handle.getError(&error), 0);
  EXPECT_EQ(error.code, -10);
  EXPECT_EQ(error.message, "Input parameter structure contains invalid values as preference");
  EXPECT_TRUE(error.recoverable);
  EXPECT_EQ(log.newMessages("[WARN]"), std::vector<std::string>{"failed to init the pref of GDE"});
  DownloadProgress progress;
  EXPECT_EQ(handle.getProgress(&progress), 10);
}

TEST_F(EntryPointsTest, InitOnceUntilStopped) {
  FileDownloader handle;
  zjqtest::EngineLogTail log;
  ASSERT_EQ(handle.init(input("https://host/pkg/client.zip?sig=secret")), 0);
  EXPECT_EQ(log.newMessages("[INFO]"),
            (std::vector<std::string>{"The file to be downloaded is https://host/pkg/client.zip",
                                      "Going to download the file at " + at("dl") + "/"}))
      << "the URL's query stays out of the log";
  DownloadProgress progress{77, 5, 99};
  ASSERT_EQ(handle.getProgress(&progress), 0);
  EXPECT_EQ(progress.bytesWritten, 0u);
  EXPECT_EQ(progress.reserved, 0u);
  EXPECT_EQ(progress.state, STOPPED_STATE);

  EXPECT_EQ(handle.init(input("https://host/other.zip")), 30);
  EXPECT_EQ(handle.stop(), 0);
  EXPECT_EQ(handle.getProgress(&progress), 10) << "a stopped handle is no longer initialised";
  EXPECT_EQ(handle.init(input("https://host/other.zip")), 0) << "and takes a new input";
  EXPECT_EQ(handle.getProgress(&progress), 0);
}

// Downloads in one process begin and end while others log: the log is never freed under them.
TEST_F(EntryPointsTest, DownloadsOnSeveralThreadsShareTheLog) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  zjqtest::EngineLogTail log;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this] {
      for (int round = 0; round < kRounds; ++round) {
        LibRef* ref = nullptr;
        FileDownloader* handle = nullptr;
        EXPECT_EQ(initializeLibRef(&ref), 0);
        EXPECT_EQ(createFileDownloader(&ref, &handle), 0);
        EXPECT_EQ(handle->init(input("https://host/")), -1);
        destroyFileDownloader(&handle);
        EXPECT_EQ(releaseLibRef(&ref), 0);
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> messages = log.newMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kStartBanner), kThreads * kRounds);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kEndBanner), kThreads * kRounds);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "failed to init the pref of GDE"), kThreads * kRounds);
}

}  // namespace
