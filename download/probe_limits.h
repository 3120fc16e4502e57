// The limits of the start's probes, which retry a failed request a few times: the pause between
// tries ("download.probeRetryPauseMs", 100) and the time after which no try starts
// ("download.probeTimeLimitSeconds", 120).
#pragma once

#include "platform/files/settings.h"

#include <chrono>

inline constexpr int kProbeTries = 5;

inline std::chrono::milliseconds probeRetryPause() {
  return std::chrono::milliseconds(platform::settingInteger("download.probeRetryPauseMs", 100));
}

inline std::chrono::seconds probeTimeLimit() {
  return std::chrono::seconds(platform::settingInteger("download.probeTimeLimitSeconds", 120));
}
