// The pauses and limits of a download's manager thread, from the settings:
// "download.managerTickMs" (10) between the ticks of its 100-tick cycle,
// "download.managerPausedSleepMs" (100) added to a tick while the download is paused,
// "download.managerJoinLimitMs" (5000) for the thread to end when the download stops, before the
// stop is left to the thread itself,
// "download.stopDrainLimitMs" (10000) for the file-serializer thread to write the segments already
// downloaded when the download stops, so that a resume need not fetch them again.
#pragma once

#include "platform/files/settings.h"

#include <chrono>

struct ManagerTimings {
  std::chrono::milliseconds tick{10};
  std::chrono::milliseconds pausedSleep{100};
  std::chrono::milliseconds joinLimit{5000};
  std::chrono::milliseconds drainLimit{10000};
};

inline ManagerTimings managerTimings() {
  ManagerTimings builtIn;
  ManagerTimings timings;
  timings.tick = platform::settingMilliseconds("download.managerTickMs", builtIn.tick);
  timings.pausedSleep = platform::settingMilliseconds("download.managerPausedSleepMs", builtIn.pausedSleep);
  timings.joinLimit = platform::settingMilliseconds("download.managerJoinLimitMs", builtIn.joinLimit);
  timings.drainLimit = platform::settingMilliseconds("download.stopDrainLimitMs", builtIn.drainLimit);
  return timings;
}
