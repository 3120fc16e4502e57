// Keeps count of the check workers still running. The count lives until the library's statics are torn
// down at exit, and its teardown first waits (at most updater.workerExitWaitMs, 10000) for the workers,
// so a detached worker never logs or releases the semaphore through destroyed state.
#pragma once

#include "platform/sync/activity_count.h"

class CheckWorkers : public platform::ActivityCount {
 public:
  // The process's count, never destroyed. Its exit wait is set up on first use, after the state that
  // the workers use, so it runs before that state is torn down.
  static CheckWorkers& instance();

 private:
  CheckWorkers() = default;
};
