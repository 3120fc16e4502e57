#include "service/running_checks.h"

#include "platform/files/settings.h"

#include <algorithm>

platform::ActivityCount& RunningLaunchChecks() {
  static platform::ActivityCount* checks = new platform::ActivityCount;
  return *checks;
}

bool WaitForRunningLaunchChecks() {
  std::int64_t limitMs = platform::settingInteger("updater.workerExitWaitMs", 10000);
  return RunningLaunchChecks().waitUntilIdle(std::chrono::milliseconds(std::max<std::int64_t>(0, limitMs)));
}
