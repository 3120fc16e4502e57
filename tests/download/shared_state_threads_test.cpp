// The parts that other threads reach while a download runs: a read ended by closeRequest from
// another thread, and downloader threads recording errors and progress while the manager thread
// takes them (run under ThreadSanitizer as well).
#include "download/error_handling.h"
#include "download/http_downloader.h"
#include "platform/http/http_errors.h"
#include "platform/sync/manual_reset_event.h"
#include "tests/download/download_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class SharedStateThreadsTest : public zjqtest::DownloadNetworkTest {};

TEST_F(SharedStateThreadsTest, CloseRequestFromAnotherThreadEndsABlockedRead) {
  zjqtest::OneRequest request(faults.url("/f?size=100000&stall=100"));
  ASSERT_TRUE(request.downloader.startFullDownload());
  platform::ManualResetEvent firstData;
  std::thread closer([&] {
    firstData.wait();
    request.downloader.closeRequest();
  });
  char buffer[4096];
  std::uint32_t read = 0;
  std::uint64_t total = 0;
  ReadResult result = READ_DATA;
  auto started = std::chrono::steady_clock::now();
  while (result == READ_DATA) {
    result = request.downloader.readData(buffer, read, sizeof buffer);
    total += read;
    if (total >= 100) firstData.set();
  }
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "the read waited for the 20 s receive time-out";
  EXPECT_EQ(total, 100u);
  ASSERT_TRUE(result == READ_ERROR || result == READ_NOT_INITIALISED) << result;
  if (result == READ_ERROR) {
    EXPECT_EQ(request.downloader.getError().type, ERROR_HTTP_CONNECTION_ERR);
    EXPECT_EQ(request.downloader.getError().code, platform::http::kErrorOperationCancelled);
  }
}

TEST_F(SharedStateThreadsTest, ThreadsRecordWhileTheManagerThreadTakesTheirErrors) {
  class NoControl : public DownloadControl {
   public:
    void pause() override { ++pauses; }
    void terminate() override {}
    void cleanupAndReset() override {}
    void resumeActiveThreads() override {}
    void cancelThreadJob(std::uint32_t) override {}
    void setManagerState(DownloadState) override {}
    std::atomic<int> pauses{0};
  } control;
  zjqtest::ScriptedClock clock;
  DownloadGlobalData data(clock);
  DownloadErrorHandling handling(data, control);
  constexpr std::uint32_t kThreads = 4;
  constexpr int kRounds = 500;
  data.createThreadActivity(kThreads);
  std::atomic<bool> done{false};
  std::thread manager([&] {
    bool stop = false;
    while (!done) {
      handling.handleErrors(&stop);
      handling.cancelHungJobs();
    }
    handling.handleErrors(&stop);
  });
  std::vector<std::thread> downloaders;
  for (std::uint32_t thread = 0; thread < kThreads; ++thread) {
    downloaders.emplace_back([&, thread] {
      for (int round = 0; round < kRounds; ++round) {
        data.noteJobStart(thread);
        DownloadErrorRecord record;
        record.type = ERROR_HTTP_CONNECTION_ERR;
        record.code = 12030;
        data.recordError(record);
        data.noteThreadActivity(thread);
        data.addToBytesReceived(10);
        data.addReceivedBytes(thread, 10);
        data.noteJobEnd(thread);
      }
    });
  }
  for (std::thread& downloader : downloaders) downloader.join();
  done = true;
  manager.join();
  EXPECT_EQ(data.bytesReceived(), std::uint64_t{kThreads} * kRounds * 10);
  for (std::uint32_t thread = 0; thread < kThreads; ++thread)
    EXPECT_EQ(data.threadActivity(thread).bytesReceived, std::uint64_t{kRounds} * 10);
  DownloadError out;
  DownloadErrorType type = ERROR_NONE;
  EXPECT_EQ(data.processErrors(&out, &type), ACTION_NONE) << "every recorded error was taken";
}

}  // namespace
