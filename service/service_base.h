// The base of a service: status reports to the manager, control handling and event-log entries.
// Service operations report a failure by throwing its Win32 code (platform::Win32Error); Start and
// the handlers catch it and any other exception.
#pragma once

#include "platform/service/event_log.h"
#include "platform/service/service_dispatcher.h"
#include "platform/service/service_status.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class CServiceBase {
 public:
  explicit CServiceBase(const char* serviceName);
  virtual ~CServiceBase() = default;
  CServiceBase(const CServiceBase&) = delete;
  CServiceBase& operator=(const CServiceBase&) = delete;

  // The service-main entry of the service table: registers the control handler, then starts.
  static void ServiceMain(int argc, char** argv);
  // The control handler: 1 stop, 2 pause, 3 continue, 5 shutdown; every other code does nothing.
  static void ServiceCtrlHandler(std::uint32_t control);

  void Start(int argc, char** argv);
  void HandleStop();
  void HandlePause();
  void HandleContinue();
  void HandleShutdown();

  const std::string& serviceName() const { return serviceName_; }
  platform::ServiceStatus status() const;

 protected:
  virtual void OnStart(int argc, char** argv);
  virtual void OnStop();
  virtual void OnPause();
  virtual void OnContinue();
  virtual void OnShutdown();

  void ReportStatus(platform::ServiceState state, std::uint32_t exitCode);
  void WriteEventLog(const std::string& message, platform::EventLogType type);
  void WriteErrorEventLog(const std::string& function, std::uint32_t error);

 private:
  struct StatusRecord {
    std::atomic<std::uint32_t> serviceType{platform::kServiceWin32OwnProcess};
    std::atomic<platform::ServiceState> currentState{platform::ServiceState::StartPending};
    std::atomic<std::uint32_t> controlsAccepted{platform::kServiceAcceptStop |
                                                platform::kServiceAcceptShutdown};
    std::atomic<std::uint32_t> win32ExitCode{0};
    std::atomic<std::uint32_t> serviceSpecificExitCode{0};
    std::atomic<std::uint32_t> checkPoint{0};
    std::atomic<std::uint32_t> waitHint{0};
  };

  // One control: report `pending` (when given), run `operation`, report `final`; on a failure write
  // the entry and report `afterError` (when given).
  struct ControlSteps {
    std::optional<platform::ServiceState> pending;
    void (CServiceBase::*operation)();
    platform::ServiceState final;
    const char* errorFunction;
    const char* failureText;
    std::optional<platform::ServiceState> afterError;
  };
  void RunControl(const ControlSteps& steps);

  std::string serviceName_;
  StatusRecord status_;
  std::atomic<platform::ServiceStatusHandle> statusHandle_{nullptr};
};

// The service the dispatcher runs; set by the program entry before the dispatcher starts.
extern std::atomic<CServiceBase*> ServiceInstance;

// Every report of a pending state takes the next value; starts at 1 and is never reset.
extern std::atomic<std::uint32_t> CheckpointCounter;
