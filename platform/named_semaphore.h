// Named semaphores shared between processes of one namespace: the system services share one, each user
// account has its own. A real maximum count; a holder that dies never leaves a count taken for good.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class WaitResult { Signaled, Timeout, Failed };

class NamedSemaphore {
 public:
  // Creates the semaphore `name` with the counts, or opens it when it exists (the counts of the
  // existing one stay). Null with the last error set when it can be neither created nor opened.
  static std::unique_ptr<NamedSemaphore> createOrOpen(std::string_view name, long initialCount,
                                                      long maximumCount);
  virtual ~NamedSemaphore() = default;

  // Takes one count; waits at most `timeout` (no value: without limit), on the monotonic clock.
  virtual WaitResult wait(std::optional<std::chrono::milliseconds> timeout) = 0;

  // Gives back `count`; false with the last error 298 when that would pass the maximum.
  virtual bool release(long count = 1) = 0;
};

}  // namespace platform
