// An outside caller of the updater library whose callback lingers on the check's worker thread after it
// has handed over the status, so that main returns and the process ends while the worker is still
// busy. Exits 0 when the check called back, whatever its status; the process must end cleanly.
//
// Usage: zjq-lingering-host [LINGER_MS]   (default 200)
#include "zarvojq/updater.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex gLock;
std::condition_variable gCalledBack;
bool gDone = false;
std::chrono::milliseconds gLinger(200);

void onCheckDone(std::int32_t) {
  {
    std::lock_guard guard(gLock);
    gDone = true;
  }
  gCalledBack.notify_all();
  std::this_thread::sleep_for(gLinger);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) gLinger = std::chrono::milliseconds(std::atoi(argv[1]));
  UpdaterRequest request{9, "LingeringHost", "1.0", nullptr, nullptr, nullptr};
  if (Zarvo_JQ_GetLatestJQApplication(&request, onCheckDone) != UpdaterStatus_WaitForCallback) return 2;
  std::unique_lock guard(gLock);
  if (!gCalledBack.wait_for(guard, std::chrono::seconds(60), [] { return gDone; })) return 3;
  return 0;
}
