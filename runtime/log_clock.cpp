/*
 * Reads the time and the thread id through two function pointers that can be swapped while other
 * threads log; both are atomic, so readers take no lock.
 */
#include "runtime/log_clock.h"

#include "platform/sync/thread_id.h"

#include <atomic>
#include <chrono>

namespace vosk {
namespace {

std::int64_t systemNowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<std::int64_t (*)()> gNowMillis{systemNowMillis};
std::atomic<std::uint64_t (*)()> gThreadId{platform::currentThreadId};

}  // namespace

// The pointers are swapped one after the other, so a concurrent reader may pair the new clock with
// the old thread id.
LogClockSeam setLogClockSeam(LogClockSeam seam) {
  LogClockSeam previous;
  previous.nowMillis = gNowMillis.exchange(seam.nowMillis ? seam.nowMillis : systemNowMillis);
  previous.threadId = gThreadId.exchange(seam.threadId ? seam.threadId : platform::currentThreadId);
  return previous;
}

std::int64_t logClockNowMillis() { return gNowMillis.load()(); }

std::uint64_t logClockThreadId() { return gThreadId.load()(); }

bool logClockLocalTime(std::int64_t seconds, std::tm& out) {
  std::time_t time = static_cast<std::time_t>(seconds);
  return localtime_r(&time, &out) != nullptr;
}

}  // namespace vosk
