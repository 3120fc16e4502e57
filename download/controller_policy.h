// The thread-count controller as the policy a download's manager steps: the manager makes one for
// each download whose manager thread starts.
#pragma once

#include "download/thread_count_controller.h"
#include "download/thread_count_policy.h"

class ControllerPolicy final : public ThreadCountPolicy {
 public:
  explicit ControllerPolicy(DownloadGlobalData& data) : controller_(data) {}

  void sample() override { controller_.sample(); }
  void report() override { controller_.report(); }
  ThreadCountDecision decide(bool& decided) override {
    return static_cast<ThreadCountDecision>(controller_.decide(decided));
  }
  void hold() override { controller_.setState(NOP); }

 private:
  ThreadCountController controller_;
};

static_assert(REMOVE_A_THREAD == kRemoveThread && KEEP_THE_THREADS == kKeepThreads && ADD_A_THREAD == kAddThread,
              "the policy's decisions are the controller's answers");
