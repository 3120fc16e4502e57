#include "download/thread_count_controller.h"

#include "download/download_events.h"
#include "download/download_global_data.h"
#include "download/engine_log.h"
#include "runtime/vosk_text.h"

namespace {

enum Divergence { kPositive = 0, kNegative = 1, kEqual = 2 };

constexpr const char* kDivergenceTexts[] = {"Positive Divergence", "negative Divergence", "Equal Divergence"};

struct Move {
  ControllerState next;
  int answer;
  bool probe;  // the state and the answer come from the probe alternation instead
};

// The next state and the answer, by state and divergence.
constexpr Move kMoves[][3] = {
    /* DAMP */ {{DAMP, kRemoveThread, false}, {EXCITE, kAddThread, false}, {DAMP, kRemoveThread, false}},
    /* NOP */ {{EXCITE, kAddThread, false}, {DAMP, kRemoveThread, false}, {NOP, kKeepThreads, true}},
    /* EXCITE */ {{EXCITE, kAddThread, false}, {DAMP, kRemoveThread, false}, {NOP, kKeepThreads, false}},
    /* PROBE_EXCITE */ {{EXCITE, kAddThread, false}, {NOP, kRemoveThread, false}, {NOP, kRemoveThread, false}},
    /* PROBE_DAMP */ {{DAMP, kRemoveThread, false}, {NOP, kAddThread, false}, {DAMP, kRemoveThread, false}},
};

constexpr int kStabilityForProbe = 2;

void copyName(char (&field)[24], const char* name) { vosk::safeStrncpy(field, sizeof field, name, sizeof field - 1); }

}  // namespace

const char* controllerStateName(int state) {
  switch (state) {
    case DAMP:
      return "DAMP";
    case EXCITE:
      return "EXCITE";
    case PROBE_EXCITE:
      return "PROBE_EXCITE";
    case PROBE_DAMP:
      return "PROBE_DAMP";
    default:
      return "NOP";
  }
}

ThreadCountController::ThreadCountController(DownloadGlobalData& data) : data_(data) {}

void ThreadCountController::sample() {
  ringIndex_ = (ringIndex_ + 1) % kRingSize;
  if (sampleCount_ < kRingSize) ++sampleCount_;
  updateStatistics(sampleCount_);
}

// KB/s since the last sample that measured a rate; 0 for the first sample and within its second.
std::uint64_t ThreadCountController::measureThroughput() {
  std::int64_t now = data_.clock().secondsSince1970();
  std::uint64_t total = data_.bytesReceived();
  // A wall clock that stepped back starts the measurement again, as the first sample does.
  if (lastSampleTime_ == 0 || now < lastSampleTime_) {
    lastSampleTime_ = now;
    lastByteTotal_ = total;
    return 0;
  }
  if (now == lastSampleTime_) return 0;
  std::uint64_t rate = (total - lastByteTotal_) / static_cast<std::uint64_t>(now - lastSampleTime_);
  lastByteTotal_ = total;
  lastSampleTime_ = now;
  return rate / 1000;
}

void ThreadCountController::updateStatistics(int sampleCount) {
  if (sampleCount <= 0) return;
  std::uint64_t n = static_cast<std::uint64_t>(sampleCount);
  std::uint64_t throughput = measureThroughput();
  throughputSum_ = throughputSum_ - throughputRing_[ringIndex_] + throughput;
  throughputRing_[ringIndex_] = throughput;
  mean_ = throughputSum_ / n;

  std::uint64_t replaced = meanRing_[ringIndex_];
  meanSum_ = meanSum_ - replaced + mean_;
  squareSum_ = squareSum_ - replaced * replaced + mean_ * mean_;
  meanRing_[ringIndex_] = mean_;
  meanOfMeans_ = meanSum_ / n;
  meanOfSquares_ = squareSum_ / n;
  variance_ = meanOfSquares_ - meanOfMeans_ * meanOfMeans_;
}

int ThreadCountController::decide(bool& decided) {
  decided = false;
  decided_ = false;
  std::uint64_t queued = data_.jobCount(kSerializationQueue);
  queueCheckState_ = 1;
  queueState_ = queued <= kSerializationQueueLimit ? 1 : 0;
  if (queued > kSerializationQueueLimit) {
    state_ = DAMP;
    decided = decided_ = true;
    return kRemoveThread;
  }
  bool stable = false;
  int answer = evaluateDivergence(stable);
  decided = decided_ = stable;
  return stable ? answer : kKeepThreads;
}

int ThreadCountController::evaluateDivergence(bool& stable) {
  std::uint64_t threshold = static_cast<std::uint64_t>(static_cast<double>(meanOfMeans_) * 0.1);
  stable = variance_ <= threshold * threshold;
  if (!stable) return kKeepThreads;

  bool probing = state_ == PROBE_EXCITE || state_ == PROBE_DAMP;
  std::uint64_t tolerance = static_cast<std::uint64_t>(static_cast<double>(previousMean_) * (probing ? 0.05 : 0.1));
  Divergence divergence = mean_ > previousMean_ + tolerance   ? kPositive
                          : mean_ + tolerance < previousMean_ ? kNegative
                                                              : kEqual;
  if (divergence != kEqual) {
    stabilityCount_ = 0;
  } else if (state_ == NOP) {
    ++stabilityCount_;
    engineLog().trace("the stability count is %d", stabilityCount_);
  } else {
    stabilityCount_ = 0;
  }

  const Move& move = kMoves[state_][divergence];
  int answer = move.answer;
  state_ = move.next;
  if (move.probe && stabilityCount_ >= kStabilityForProbe) answer = probe();

  divergence_ = kDivergenceTexts[divergence];
  previousMean_ = mean_;
  reportedState_ = state_;
  return answer;
}

// A step opposite to the last probe, from a steady NOP.
int ThreadCountController::probe() {
  bool damp = lastProbe_ == PROBE_EXCITE;
  state_ = lastProbe_ = damp ? PROBE_DAMP : PROBE_EXCITE;
  engineLog().trace(damp ? "probe damping the system - %d" : "probe exciting the system - %d", stabilityCount_);
  stabilityCount_ = 0;
  return damp ? kRemoveThread : kAddThread;
}

ControllerReport ThreadCountController::reportRecord() const {
  ControllerReport record{};
  record.mean = mean_;
  record.previousMean = previousMean_;
  record.variance = variance_;
  copyName(record.reportedState, controllerStateName(reportedState_));
  copyName(record.queueCheckState, controllerStateName(queueCheckState_));
  copyName(record.queueState, controllerStateName(queueState_));
  copyName(record.divergence, divergence_);
  record.decided = decided_ ? 1 : 0;
  return record;
}

void ThreadCountController::report() {
  ControllerReport record = reportRecord();
  data_.postEvent(EVENT_CONTROLLER_REPORT, &record, static_cast<int>(sizeof record));
}
