// The check-then-invoke sequences the service is running. Its stop waits for them (at most
// updater.workerExitWaitMs, 10000) before it reports stopped, so a stop never ends the process while a
// check holds the updater semaphore if the check can finish in that time.
#pragma once

#include "platform/sync/activity_count.h"

// The process's count, never destroyed: launch threads may still run when the process ends.
platform::ActivityCount& RunningLaunchChecks();

// Waits until no sequence runs, at most updater.workerExitWaitMs; true when none runs.
bool WaitForRunningLaunchChecks();
