// How long a workflow waits for the updater semaphore. The monitor service waits without limit; every
// other program waits a while, then gives one count back (a holder may be stuck) and waits a little more.
#pragma once

#include <chrono>
#include <string_view>

namespace platform {
class NamedSemaphore;
}

inline constexpr char kUpdaterSemaphoreName[] = "ZarvoJQUpdaterCFU";

struct SemaphoreWaitRule {
  bool unlimited = false;
  std::chrono::milliseconds firstWait{0};
  std::chrono::milliseconds extraWait{0};
};

// The rule for the program whose file name is `programFileName`. Bounded waits come from the settings
// updater.semaphoreWaitMs (70000) and updater.semaphoreExtraWaitMs (10000).
SemaphoreWaitRule semaphoreWaitRuleFor(std::string_view programFileName);

// The file name in `programPath`, the text of /proc/self/exe; the mark " (deleted)" that the kernel adds
// once the program file has been replaced is not part of it.
std::string_view programFileNameOf(std::string_view programPath);

// The rule for the running program, by the file name it was started under (read when the library is
// loaded), for the life of the process.
SemaphoreWaitRule semaphoreWaitRuleOfThisProgram();

// Takes one count of `semaphore` by `rule`; goes on either way once the bounded waits are over.
// A null semaphore returns at once, as a failed wait would.
void waitForUpdaterSemaphore(platform::NamedSemaphore* semaphore, const SemaphoreWaitRule& rule);
