/*
 * Answers the engine's calls for time, pauses and random numbers from the system's clocks, through
 * one object without fields that is made on first use and shared by its callers.
 */
#include "download/download_clock.h"

#include <ctime>
#include <random>
#include <thread>

namespace {

class SystemDownloadClock final : public DownloadClock {
 public:
  std::int64_t secondsSince1970() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  std::chrono::steady_clock::time_point steadyNow() override { return std::chrono::steady_clock::now(); }

  void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

  bool waitUnlessStopped(std::chrono::milliseconds duration, platform::ManualResetEvent& stop) override {
    return stop.waitFor(duration);
  }

  std::uint32_t timeSeededRandom() override {
    // Two draws within the same second have the same seed and so give the same number.
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    return static_cast<std::uint32_t>(generator());
  }
};

}  // namespace

// Never destroyed: a thread left running may still use it while the process exits.
DownloadClock& systemDownloadClock() {
  static SystemDownloadClock* clock = new SystemDownloadClock();
  return *clock;
}
