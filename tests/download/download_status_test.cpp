// The progress record and the last error are read whole while another thread changes them.
#include "download/download_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(DownloadStatus, ReadersNeverSeeAHalfWrittenRecord) {
  constexpr int kUpdates = 20000;
  DownloadStatus status;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kUpdates; ++i) {
      status.setError(-i, "error " + std::to_string(i), static_cast<std::uint32_t>(i), i % 2 == 0);
      status.addBytesWritten(1);
      status.setState(i % 2 == 0 ? RUNNING_STATE : SUSPENDED_STATE);
    }
    done = true;
  });
  std::uint64_t lastBytes = 0;
  for (bool finished = false; !finished;) {
    finished = done.load();
    DownloadError error = status.lastError();
    if (error.code != 0) {
      int i = -error.code;
      ASSERT_EQ(error.message, "error " + std::to_string(i));
      ASSERT_EQ(error.systemError, static_cast<std::uint32_t>(i));
      ASSERT_EQ(error.recoverable, i % 2 == 0);
    }
    DownloadProgress progress = status.progress();
    ASSERT_GE(progress.bytesWritten, lastBytes);
    lastBytes = progress.bytesWritten;
  }
  writer.join();
  EXPECT_EQ(status.progress().bytesWritten, static_cast<std::uint64_t>(kUpdates));
  EXPECT_EQ(status.progress().state, RUNNING_STATE);
  EXPECT_EQ(status.lastError().action, static_cast<std::uint32_t>(ACTION_PAUSE)) << "setError leaves the action";
}

}  // namespace
