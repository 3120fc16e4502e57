// What the manager of a multi-stream download asks, about once a second, of the policy that decides
// how many downloader threads are active (the thread-count controller): a throughput sample, a
// report of its figures, and, with the adaptive thread count on, a decision.
#pragma once

#include <functional>
#include <memory>

class DownloadGlobalData;

enum ThreadCountDecision : int {
  REMOVE_A_THREAD = 0,
  KEEP_THE_THREADS = 1,
  ADD_A_THREAD = 2,
};

class ThreadCountPolicy {
 public:
  virtual ~ThreadCountPolicy() = default;
  virtual void sample() = 0;
  virtual void report() = 0;
  // `decided` is false when the throughput gives no decision yet.
  virtual ThreadCountDecision decide(bool& decided) = 0;
  // The manager could not follow the decision (no thread left to add or remove): hold.
  virtual void hold() = 0;
};

// Makes the policy of one download when its manager thread starts.
using ThreadCountPolicyFactory = std::function<std::unique_ptr<ThreadCountPolicy>(DownloadGlobalData&)>;
