// The time, the pauses and the random numbers of the engine's retry rules, behind one interface so
// that tests can run the rules without waiting.
#pragma once

#include "platform/sync/manual_reset_event.h"

#include <chrono>
#include <cstdint>

class DownloadClock {
 public:
  virtual ~DownloadClock() = default;

  // Seconds since 1970 on the wall clock: the times of the per-thread activity records.
  virtual std::int64_t secondsSince1970() = 0;
  // Monotonic time: the time limits of the probes.
  virtual std::chrono::steady_clock::time_point steadyNow() = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
  // Waits `duration` unless `stop` is set first; true when `stop` ended the wait.
  virtual bool waitUnlessStopped(std::chrono::milliseconds duration, platform::ManualResetEvent& stop) = 0;
  // A number from a generator seeded with the current time for this one draw.
  virtual std::uint32_t timeSeededRandom() = 0;
};

// The real clock, shared by every download of the process.
DownloadClock& systemDownloadClock();
