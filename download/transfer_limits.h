// The overall deadline and the low-speed limit of a single-stream download, so that a server that
// trickles its bytes cannot hold the download (and whoever waits for it) for ever:
// "download.deadlineSeconds" (21600) from the start, and at least "download.lowSpeedBytesPerSecond"
// (1) on average over every "download.lowSpeedSeconds" (120). A limit of 0 is no limit. The defaults
// never cut a real download short.
#pragma once

#include "download/download_clock.h"
#include "download/download_records.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

struct TransferLimitSettings {
  std::chrono::seconds deadline{21600};
  std::uint64_t lowSpeedBytesPerSecond = 1;
  std::chrono::seconds lowSpeedPeriod{120};
};

TransferLimitSettings transferLimitSettings();

class TransferLimits {
 public:
  explicit TransferLimits(DownloadClock& clock, TransferLimitSettings settings = transferLimitSettings())
      : clock_(clock), settings_(settings) {}

  // The download starts now, with `bytesReceived` bytes received so far.
  void start(std::uint64_t bytesReceived);

  // Called about once a second with the download's received-bytes total: the error that ends the
  // download once a limit is passed, nothing before.
  std::optional<DownloadError> check(std::uint64_t bytesReceived);

 private:
  using Sample = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

  std::optional<DownloadError> checkSpeed(std::chrono::steady_clock::time_point now, std::uint64_t bytesReceived);

  DownloadClock& clock_;
  const TransferLimitSettings settings_;
  std::chrono::steady_clock::time_point started_;
  std::deque<Sample> samples_;  // oldest first; the first one opens the window of the speed check
};
