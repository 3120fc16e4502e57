// The pauses and time limits of the worker threads, from the settings:
// "download.workerIdlePauseMs" (100) at most between passes of an idle or paused thread,
// "download.workerStartSpacingMs" (10) between the starts of a pool's threads,
// "download.jobStopPollMs" (10) between looks at a job that was asked to stop,
// "download.jobTerminateAfterMs" (3000) until such a job is terminated,
// "download.jobStopGiveUpAfterMs" (10000) until the looks end,
// "download.threadJoinLimitMs" (25000) for the thread to end before it is detached and left running,
// "download.pauseAllLimitMs" (30000) for every thread of a pool to reach its paused state.
#pragma once

#include "platform/files/settings.h"

#include <chrono>

struct WorkerTimings {
  std::chrono::milliseconds idlePause{100};
  std::chrono::milliseconds startSpacing{10};
  std::chrono::milliseconds stopPoll{10};
  std::chrono::milliseconds terminateAfter{3000};
  std::chrono::milliseconds giveUpAfter{10000};
  std::chrono::milliseconds joinLimit{25000};
  std::chrono::milliseconds pauseAllLimit{30000};
};

inline WorkerTimings workerTimings() {
  WorkerTimings builtIn;
  WorkerTimings timings;
  timings.idlePause = platform::settingMilliseconds("download.workerIdlePauseMs", builtIn.idlePause);
  timings.startSpacing = platform::settingMilliseconds("download.workerStartSpacingMs", builtIn.startSpacing);
  timings.stopPoll = platform::settingMilliseconds("download.jobStopPollMs", builtIn.stopPoll);
  timings.terminateAfter = platform::settingMilliseconds("download.jobTerminateAfterMs", builtIn.terminateAfter);
  timings.giveUpAfter = platform::settingMilliseconds("download.jobStopGiveUpAfterMs", builtIn.giveUpAfter);
  timings.joinLimit = platform::settingMilliseconds("download.threadJoinLimitMs", builtIn.joinLimit);
  timings.pauseAllLimit = platform::settingMilliseconds("download.pauseAllLimitMs", builtIn.pauseAllLimit);
  return timings;
}
