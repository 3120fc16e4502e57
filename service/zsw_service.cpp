#include "service/zsw_service.h"

#include "platform/files/settings.h"
#include "platform/base/win_error.h"
#include "platform/sync/work_item.h"
#include "runtime/plx_log.h"
#include "service/launch_watcher.h"
#include "service/running_checks.h"
#include "service/service_identity.h"
#include "service/service_log.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

std::atomic<bool> StopRequested{false};

namespace {

struct WorkItemContext {
  void (ZSWService::*function)();
  ZSWService* service;
};

// Runs the watcher's loop on a thread of its own and waits for it; a thread that cannot start ends
// the wait at once.
void RunWatcherLoop(LaunchWatcher& watcher) {
  try {
    std::thread loop(WatcherThreadProc, &watcher);
    loop.join();
  } catch (const std::system_error&) {
  }
}

}  // namespace

ZSWService::ZSWService() : CServiceBase(kServiceName) { StopRequested = false; }

void ZSWService::OnStart(int, char**) {
  WriteEventLog("ZSWService in OnStart", platform::EventLogType::Information);
  QueueServiceWorkItem(this);
}

void ZSWService::OnStop() {
  WriteEventLog("ZSWService in OnStop", platform::EventLogType::Information);
  StopRequested = true;
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0, "Thread OnStop ...");
  stopEvent_.wait();
  WaitForRunningLaunchChecks();
}

void ZSWService::RunWatcher() {
  try {
    LaunchWatcher watcher;
    if (watcher.Initialize()) {
      RunWatcherLoop(watcher);
    } else {
      plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0,
             "Failed to initialize the directory watcher");
    }
  } catch (const std::exception& error) {
    plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0,
           "Failed to initialize the directory watcher: %s", error.what());
  }
  // The last touch of the service: a stop waiting for this may destroy it right away.
  stopEvent_.set();
}

void QueueServiceWorkItem(ZSWService* service) {
  auto context = std::make_unique<WorkItemContext>(WorkItemContext{&ZSWService::RunWatcher, service});
  if (!platform::queueUserWorkItem(WorkItemTrampoline, context.get(), platform::kExecuteLongFunction))
    throw platform::lastError();
  context.release();  // the work item owns it now
}

std::uint32_t WorkItemTrampoline(void* context) {
  std::unique_ptr<WorkItemContext> item(static_cast<WorkItemContext*>(context));
  (item->service->*item->function)();
  return 0;
}

std::uint32_t WatcherThreadProc(LaunchWatcher* watcher) {
  if (!watcher) return 0;
  std::chrono::milliseconds poll(
      std::max<std::int64_t>(1, platform::settingInteger("service.stopFlagPollMs", 1000)));
  while (!StopRequested) std::this_thread::sleep_for(poll);
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogDebug, 0,
         "Exiting the directory watcher loop, Error : %d", static_cast<int>(platform::lastError()));
  return 0;
}
