// The thread-count controller of a multi-stream download: once a second it samples the bytes the
// download has received, keeps the last 8 throughputs (KB/s) and their running means, and, once the
// means are steady, answers whether to add a downloader thread, remove one or hold. All statistics
// are integers; the clock is the download's, in whole seconds.
#pragma once

#include <cstdint>

class DownloadGlobalData;

enum ControllerState : int {
  DAMP = 0,          // removing threads
  NOP = 1,           // holding
  EXCITE = 2,        // adding threads (the initial state)
  PROBE_EXCITE = 3,  // trying one thread more from a steady state
  PROBE_DAMP = 4,    // trying one thread less from a steady state
};

// "DAMP", "NOP", "EXCITE", "PROBE_EXCITE", "PROBE_DAMP"; "NOP" for any other value.
const char* controllerStateName(int state);

// Answers of a decision.
inline constexpr int kRemoveThread = 0;
inline constexpr int kKeepThreads = 1;
inline constexpr int kAddThread = 2;

// Serialization jobs above which the controller damps without looking at the throughput.
inline constexpr std::uint64_t kSerializationQueueLimit = 500;

// The record of EVENT_CONTROLLER_REPORT: the statistics, and the states and divergence text of the
// last evaluated decision as zero-terminated names.
struct ControllerReport {
  std::uint64_t mean;
  std::uint64_t previousMean;
  std::uint64_t variance;
  char reportedState[24];
  char queueCheckState[24];
  char queueState[24];
  char divergence[24];
  std::uint8_t decided;
  std::uint8_t reserved[7];
};
static_assert(sizeof(ControllerReport) == 128, "the report is posted with the size 128");

class ThreadCountController {
 public:
  // Samples `data`'s received-bytes total and serialization queue on `data`'s clock, and posts its
  // report to `data`'s callbacks.
  explicit ThreadCountController(DownloadGlobalData& data);

  // One throughput sample into the next ring slot, and the statistics over the samples held.
  void sample();
  void updateStatistics(int sampleCount);
  // kRemoveThread, kKeepThreads or kAddThread; `decided` false when the answer is no decision.
  int decide(bool& decided);
  // The state table's answer when the means are steady (`stable`), else kKeepThreads.
  int evaluateDivergence(bool& stable);
  // Posts EVENT_CONTROLLER_REPORT with reportRecord().
  void report();
  void setState(ControllerState state) { state_ = state; }

  ControllerState state() const { return state_; }
  ControllerReport reportRecord() const;

 private:
  static constexpr int kRingSize = 8;

  std::uint64_t measureThroughput();
  int probe();

  DownloadGlobalData& data_;
  ControllerState state_ = EXCITE;
  int ringIndex_ = kRingSize - 1;  // the newest sample's slot; the first sample goes to slot 0
  int sampleCount_ = 0;
  ControllerState reportedState_ = NOP;
  int queueCheckState_ = 1;
  int queueState_ = 1;  // 1 when the serialization queue held at most the limit at the last decision
  std::uint64_t throughputRing_[kRingSize] = {};
  std::uint64_t meanRing_[kRingSize] = {};
  std::int64_t lastSampleTime_ = 0;  // seconds since 1970 of the last sample that measured a rate
  std::uint64_t lastByteTotal_ = 0;
  std::uint64_t throughputSum_ = 0;
  std::uint64_t mean_ = 0;
  std::uint64_t meanSum_ = 0;
  std::uint64_t squareSum_ = 0;
  std::uint64_t meanOfMeans_ = 0;
  std::uint64_t meanOfSquares_ = 0;
  std::uint64_t variance_ = 0;
  std::uint64_t previousMean_ = 0;
  int stabilityCount_ = 0;
  ControllerState lastProbe_ = PROBE_EXCITE;  // so that the first probe damps
  bool decided_ = false;
  const char* divergence_ = "";
};
