#include "runtime/service_utility.h"

#include "platform/service/service_control.h"
#include "platform/files/settings.h"
#include "platform/base/win_error.h"
#include "runtime/logging_reference.h"
#include "runtime/plx_log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <optional>
#include <thread>

using platform::ServiceState;
using platform::ServiceStatus;

namespace {

LoggingReference gUtilityLogger;

__attribute__((format(printf, 1, 2))) void logStep(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  gUtilityLogger.logV("ZarvoJQServiceUtilityLog", kPlxLogInfo, format, arguments);
  va_end(arguments);
}

int lastErrorNumber() { return static_cast<int>(platform::lastError()); }

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds settingMs(const char* key, std::int64_t builtInDefault) {
  return std::chrono::milliseconds(std::max<std::int64_t>(0, platform::settingInteger(key, builtInDefault)));
}

std::chrono::milliseconds minimumPoll() { return settingMs("serviceUtility.minimumPollMs", 1000); }

// All waits of one call are measured from its start.
class StopClock {
 public:
  StopClock() : start_(Clock::now()), limit_(settingMs("serviceUtility.stopTimeoutMs", 30000)) {}
  bool expired() const { return Clock::now() - start_ > limit_; }

 private:
  Clock::time_point start_;
  std::chrono::milliseconds limit_;
};

// A stop-pending poll: a tenth of the wait hint, within the poll bounds.
std::chrono::milliseconds stopPendingPoll(const ServiceStatus& status) {
  std::chrono::milliseconds tenth(status.waitHint / 10);
  return std::clamp(tenth, minimumPoll(),
                    std::max(minimumPoll(), settingMs("serviceUtility.maximumPollMs", 10000)));
}

// The wait hint itself; systemd reports none, so the shortest poll keeps this from spinning.
std::chrono::milliseconds waitHintPoll(const ServiceStatus& status) {
  return std::max(std::chrono::milliseconds(status.waitHint), minimumPoll());
}

enum class WaitOutcome { Stopped, QueryFailed, TimedOut };

// Polls `name` at its wait hint until it reports stopped.
WaitOutcome waitUntilStopped(const std::string& name, ServiceStatus status, const StopClock& clock) {
  while (status.currentState != ServiceState::Stopped) {
    std::this_thread::sleep_for(waitHintPoll(status));
    std::optional<ServiceStatus> next = platform::queryServiceStatus(name);
    if (!next) return WaitOutcome::QueryFailed;
    status = *next;
    if (status.currentState == ServiceState::Stopped) break;
    if (clock.expired()) return WaitOutcome::TimedOut;
  }
  return WaitOutcome::Stopped;
}

enum class PendingOutcome { Stopped, Failed, OtherState };

// The service was found stopping: wait for it to end.
PendingOutcome waitWhileStopPending(const std::string& name, ServiceStatus status, const StopClock& clock) {
  for (;;) {
    logStep("Service stop pending...");
    std::this_thread::sleep_for(stopPendingPoll(status));
    std::optional<ServiceStatus> next = platform::queryServiceStatus(name);
    if (!next) {
      logStep("QueryServiceStatusEx failed (%d)", lastErrorNumber());
      return PendingOutcome::Failed;
    }
    status = *next;
    if (status.currentState == ServiceState::Stopped) {
      logStep("Service stopped successfully");
      return PendingOutcome::Stopped;
    }
    if (clock.expired()) {
      logStep("Service stop timed out.");
      return PendingOutcome::Failed;
    }
    if (status.currentState != ServiceState::StopPending) return PendingOutcome::OtherState;
  }
}

bool sendStopAndWait(const std::string& name, const StopClock& clock) {
  StopDependentServices(name);
  std::optional<ServiceStatus> status = platform::controlServiceStop(name);
  if (!status) {
    logStep("ControlService failed (%d)\n", lastErrorNumber());
    return false;
  }
  switch (waitUntilStopped(name, *status, clock)) {
    case WaitOutcome::QueryFailed:
      logStep("QueryServiceStatusEx failed (%d)\n", lastErrorNumber());
      return false;
    case WaitOutcome::TimedOut: logStep("Wait timed out\n"); return false;
    case WaitOutcome::Stopped: logStep("Service stopped successfully\n"); return true;
  }
  return false;
}

// Brings the opened service to the stopped state; false when it did not get there.
bool stopService(const std::string& name, const StopClock& clock) {
  std::optional<ServiceStatus> status = platform::queryServiceStatus(name);
  if (!status) {
    logStep("QueryServiceStatusEx failed (%d)", lastErrorNumber());
    return false;
  }
  if (status->currentState == ServiceState::Stopped) {
    logStep("Service is already stopped");
    return true;
  }
  if (status->currentState == ServiceState::StopPending) {
    PendingOutcome outcome = waitWhileStopPending(name, *status, clock);
    if (outcome != PendingOutcome::OtherState) return outcome == PendingOutcome::Stopped;
  }
  return sendStopAndWait(name, clock);
}

void deleteStoppedService(const std::string& name) {
  if (platform::deleteService(name)) {
    logStep("DeleteService Success\n");
  } else {
    logStep("DeleteService failed w/err 0x%08lx\n", static_cast<unsigned long>(platform::lastError()));
  }
}

}  // namespace

void SetServiceUtilityLoggingService(_PLXLoggingService* service) { gUtilityLogger.set(service); }

void StopAndDeleteService(const std::string& serviceName) {
  StopClock clock;
  if (!platform::openServiceManager()) {
    logStep("OpenSCManager failed (%d)", lastErrorNumber());
    return;
  }
  if (!platform::openService(serviceName)) {
    logStep("OpenService failed (%d)", lastErrorNumber());
    return;
  }
  if (stopService(serviceName, clock)) deleteStoppedService(serviceName);
  std::this_thread::sleep_for(settingMs("serviceUtility.finalPauseMs", 5000));
}

bool StopDependentServices(const std::string& serviceName) {
  StopClock clock;
  std::optional<std::vector<std::string>> dependents = platform::enumActiveDependentServices(serviceName);
  if (!dependents) return false;
  for (const std::string& dependent : *dependents) {
    std::optional<ServiceStatus> status = platform::controlServiceStop(dependent);
    if (!status || waitUntilStopped(dependent, *status, clock) != WaitOutcome::Stopped) return false;
  }
  return true;
}
