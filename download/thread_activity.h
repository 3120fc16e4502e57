// What one downloader thread has been doing, for the hang detector and the statistics. The
// thread writes it while the manager thread reads it, so every field is atomic. Times are seconds
// since 1970; 0 means not set.
#pragma once

#include <atomic>
#include <cstdint>

struct ThreadActivity {
  std::atomic<std::int64_t> jobStart{0};
  std::atomic<std::int64_t> lastActivity{0};
  std::atomic<std::int64_t> jobEnd{0};
  std::atomic<bool> busy{false};
  std::atomic<std::uint64_t> bytesReceived{0};
};
