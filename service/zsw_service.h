// The monitor service: its start queues the worker, which starts the launch monitor and then waits
// for the stop flag; its stop sets the flag, waits until the worker has ended and then, for a while,
// until no launch check runs any more (service/running_checks.h).
//
// Setting: service.stopFlagPollMs (1000), how often the worker's loop tests the stop flag.
#pragma once

#include "platform/sync/manual_reset_event.h"
#include "service/service_base.h"

#include <atomic>
#include <cstdint>

class LaunchWatcher;

class ZSWService : public CServiceBase {
 public:
  ZSWService();
  ~ZSWService() override = default;

  // The worker (on its work-item thread): runs the watcher, then signals the stop event.
  void RunWatcher();

 protected:
  void OnStart(int argc, char** argv) override;
  void OnStop() override;

 private:
  platform::ManualResetEvent stopEvent_;
};

// Set by ZSWService::OnStop, cleared by the ZSWService constructor; the worker's loop watches it.
extern std::atomic<bool> StopRequested;

// Queues ZSWService::RunWatcher as a long-running work item; throws the error code when it cannot.
void QueueServiceWorkItem(ZSWService* service);

// The work item's routine: runs the context's function with its service and frees the context.
std::uint32_t WorkItemTrampoline(void* context);

// The stop-flag loop: returns once StopRequested is set (at once without a watcher).
std::uint32_t WatcherThreadProc(LaunchWatcher* watcher);
