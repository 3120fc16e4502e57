// A job that downloads one segment over its own HTTP request into the segment's buffer, or, in
// single-stream mode, the whole response carved into segments, and hands the bytes to
// serialization jobs in chunks of at least 256 KiB. Its progress survives a pause, a stop and a
// cancellation, so the next execution asks only for the bytes after it; a failure resets it.
#pragma once

#include "download/base_job.h"
#include "download/http_downloader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class DownloadGlobalData;
class DownloadSegment;

inline constexpr std::uint32_t kHandOverChunk = 0x40000;

// The pause before each read ("download.readPassPauseMs", 10).
std::chrono::milliseconds readPassPause();

class DownloadJob : public BaseJob {
 public:
  explicit DownloadJob(std::uint32_t index) : BaseJob(index) {}

  bool initialize(DownloadGlobalData* globalData, DownloadSegment* segment, std::uint32_t startOffset);
  JobResult execute(std::uint32_t threadIndex) override;
  bool terminate() override;
  bool reset() override;

 private:
  JobResult answerAfterTransfer(bool done);
  bool queueWholeSegment();
  bool downloadAllPendingBytesForOneSegment(bool& done);
  bool downloadSingleStream(bool& done);
  bool waitForQueuedSegments();
  bool finishStream(bool& done);
  bool handOver(bool lastChunk, const char* failureLine);
  bool handOverStreamSegment(bool last);
  bool keepsReading(bool done) const;
  // Reads at most `remaining` bytes into the segment after `received_` and counts them.
  ReadResult readPass(std::uint32_t& read, std::uint32_t& remaining);
  bool validateSegment(DownloadSegment* segment);
  bool getNewSegment(std::uint64_t start, std::uint32_t index, std::uint32_t size);
  void recordDownloaderError();

  std::atomic<bool> terminateRequested_{false};
  std::uint32_t threadIndex_ = 0;
  DownloadGlobalData* globalData_ = nullptr;
  DownloadSegment* segment_ = nullptr;
  std::uint32_t received_ = 0;
  HttpDownloader downloader_;
  std::uint32_t pending_ = 0;
  // Bytes of the segment handed over; in single-stream mode, of the whole stream (64 bits: a stream
  // may pass 4 GiB).
  std::uint64_t handedOver_ = 0;
};

// Makes a download job for `segment`, starting `startOffset` bytes into it, and queues it at the
// back (or front) of the download queue.
bool createAndAddDownloadingJob(DownloadGlobalData& globalData, DownloadSegment* segment, std::uint32_t index,
                                std::uint32_t startOffset, bool atFront);
