#include "service/service_base.h"

#include "platform/base/win_error.h"

#include <cstdio>
#include <exception>

using platform::ServiceState;

std::atomic<CServiceBase*> ServiceInstance{nullptr};
std::atomic<std::uint32_t> CheckpointCounter{1};

CServiceBase::CServiceBase(const char* serviceName) : serviceName_(serviceName) {}

void CServiceBase::ServiceMain(int argc, char** argv) {
  CServiceBase* service = ServiceInstance;
  if (!service) return;
  platform::ServiceStatusHandle handle =
      platform::registerServiceCtrlHandler(service->serviceName_, &CServiceBase::ServiceCtrlHandler);
  if (!handle) {
    // No status can reach the manager; the entry is all that is left to say.
    service->WriteErrorEventLog("RegisterServiceCtrlHandler", platform::lastError());
    return;
  }
  service->statusHandle_ = handle;
  service->Start(argc, argv);
}

void CServiceBase::ServiceCtrlHandler(std::uint32_t control) {
  CServiceBase* service = ServiceInstance;
  if (!service) return;
  switch (control) {
    case platform::kServiceControlStop: service->HandleStop(); break;
    case platform::kServiceControlPause: service->HandlePause(); break;
    case platform::kServiceControlContinue: service->HandleContinue(); break;
    case platform::kServiceControlShutdown: service->HandleShutdown(); break;
    default: break;
  }
}

void CServiceBase::Start(int argc, char** argv) {
  try {
    ReportStatus(ServiceState::StartPending, 0);
    OnStart(argc, argv);
    ReportStatus(ServiceState::Running, 0);
  } catch (platform::Win32Error error) {
    WriteErrorEventLog("Service Start", error);
    ReportStatus(ServiceState::Stopped, error);
  } catch (...) {
    WriteEventLog("Service failed to start.", platform::EventLogType::Error);
    ReportStatus(ServiceState::Stopped, 0);
  }
}

void CServiceBase::RunControl(const ControlSteps& steps) {
  try {
    if (steps.pending) ReportStatus(*steps.pending, 0);
    (this->*steps.operation)();
    ReportStatus(steps.final, 0);
  } catch (platform::Win32Error error) {
    WriteErrorEventLog(steps.errorFunction, error);
    if (steps.afterError) ReportStatus(*steps.afterError, 0);
  } catch (...) {
    WriteEventLog(steps.failureText, platform::EventLogType::Error);
    if (steps.afterError) ReportStatus(*steps.afterError, 0);
  }
}

void CServiceBase::HandleStop() {
  ServiceState remembered = status_.currentState;
  RunControl({ServiceState::StopPending, &CServiceBase::OnStop, ServiceState::Stopped, "Service Stop",
              "Service failed to stop.", remembered});
}

void CServiceBase::HandlePause() {
  RunControl({ServiceState::PausePending, &CServiceBase::OnPause, ServiceState::Paused, "Service Pause",
              "Service failed to pause.", ServiceState::Running});
}

void CServiceBase::HandleContinue() {
  RunControl({ServiceState::ContinuePending, &CServiceBase::OnContinue, ServiceState::Running,
              "Service Continue", "Service failed to resume.", ServiceState::Paused});
}

void CServiceBase::HandleShutdown() {
  RunControl({std::nullopt, &CServiceBase::OnShutdown, ServiceState::Stopped, "Service Shutdown",
              "Service failed to shut down.", std::nullopt});
}

void CServiceBase::OnStart(int, char**) {}
void CServiceBase::OnStop() {}
void CServiceBase::OnPause() {}
void CServiceBase::OnContinue() {}
void CServiceBase::OnShutdown() {}

platform::ServiceStatus CServiceBase::status() const {
  platform::ServiceStatus snapshot;
  snapshot.serviceType = status_.serviceType;
  snapshot.currentState = status_.currentState;
  snapshot.controlsAccepted = status_.controlsAccepted;
  snapshot.win32ExitCode = status_.win32ExitCode;
  snapshot.serviceSpecificExitCode = status_.serviceSpecificExitCode;
  snapshot.checkPoint = status_.checkPoint;
  snapshot.waitHint = status_.waitHint;
  return snapshot;
}

void CServiceBase::ReportStatus(ServiceState state, std::uint32_t exitCode) {
  bool settled = state == ServiceState::Running || state == ServiceState::Stopped;
  status_.checkPoint = settled ? 0 : CheckpointCounter.fetch_add(1);
  status_.win32ExitCode = exitCode;
  status_.waitHint = 0;
  status_.currentState = state;
  platform::setServiceStatus(statusHandle_, status());
}

void CServiceBase::WriteEventLog(const std::string& message, platform::EventLogType type) {
  platform::reportEvent(serviceName_, type, message);
}

void CServiceBase::WriteErrorEventLog(const std::string& function, std::uint32_t error) {
  char message[260];
  std::snprintf(message, sizeof message, "%s failed w/err 0x%08lx", function.c_str(),
                static_cast<unsigned long>(error));
  WriteEventLog(message, platform::EventLogType::Error);
}
