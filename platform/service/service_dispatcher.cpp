#include "platform/service/service_dispatcher.h"

#include "platform/service/service_control.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace platform {

struct ServiceDispatcher {
  std::mutex lock;  // guards name
  std::string name;
  std::atomic<bool> running{false};
  std::atomic<bool> stopped{false};
  std::atomic<ServiceControlHandler> handler{nullptr};
  int wakeFd = eventfd(0, EFD_CLOEXEC);  // kept open for good: late reports may still write it
};

namespace {

// Lives until the process ends, so that a report after the dispatcher returned finds it.
ServiceDispatcher& theDispatcher() {
  static ServiceDispatcher* instance = new ServiceDispatcher;
  return *instance;
}

void wake(ServiceDispatcher& dispatcher) {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(dispatcher.wakeFd, &one, sizeof one);
}

void drain(int fd, size_t size) {
  char buffer[sizeof(signalfd_siginfo)];
  [[maybe_unused]] ssize_t ignored = read(fd, buffer, size);
}

// The service main runs on a thread of its own; the dispatcher joins it before returning, so that no
// start is still running when the caller destroys the service.
std::optional<std::thread> startServiceMainThread(const std::string& name, ServiceMainFunction serviceMain) {
  try {
    return std::thread([serviceMain, argument = name]() mutable {
      char* argv[] = {argument.data(), nullptr};
      serviceMain(1, argv);
    });
  } catch (const std::system_error& error) {
    setLastError(win32FromErrno(error.code().value()));
    return std::nullopt;
  }
}

// Delivers controls until the service reports stopped. A SIGTERM that comes before the handler is
// registered waits for it.
void deliverControls(ServiceDispatcher& dispatcher, int signals) {
  std::uint32_t pendingControl = 0;
  while (!dispatcher.stopped) {
    pollfd events[2] = {{signals, POLLIN, 0}, {dispatcher.wakeFd, POLLIN, 0}};
    if (poll(events, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (events[1].revents & POLLIN) drain(dispatcher.wakeFd, sizeof(std::uint64_t));
    if (events[0].revents & POLLIN) {
      drain(signals, sizeof(signalfd_siginfo));
      pendingControl = systemShuttingDown() ? kServiceControlShutdown : kServiceControlStop;
    }
    ServiceControlHandler handler = dispatcher.handler;
    if (pendingControl != 0 && handler && !dispatcher.stopped) {
      std::uint32_t control = pendingControl;
      pendingControl = 0;
      handler(control);
    }
  }
}

bool startedBySystemd() {
  const char* notifySocket = std::getenv("NOTIFY_SOCKET");
  return notifySocket && *notifySocket;
}

sigset_t controlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  return signals;
}

std::string notifyText(const ServiceStatus& status) {
  auto pending = [&](const char* what) {
    return std::string("STATUS=") + what + " pending, checkpoint " + std::to_string(status.checkPoint);
  };
  switch (status.currentState) {
    case ServiceState::StartPending: return pending("Start");
    case ServiceState::Running: return "READY=1\nSTATUS=Running";
    case ServiceState::StopPending: return "STOPPING=1\n" + pending("Stop");
    case ServiceState::Stopped: return "STATUS=Stopped, exit code " + std::to_string(status.win32ExitCode);
    case ServiceState::PausePending: return pending("Pause");
    case ServiceState::Paused: return "STATUS=Paused";
    case ServiceState::ContinuePending: return pending("Continue");
  }
  return "STATUS=Unknown";
}

}  // namespace

void prepareServiceControlSignals() {
  if (!startedBySystemd()) return;
  sigset_t signals = controlSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool startServiceCtrlDispatcher(std::string_view name, ServiceMainFunction serviceMain) {
  if (!startedBySystemd()) {
    setLastError(kErrorFailedServiceControllerConnect);
    return false;
  }
  ServiceDispatcher& dispatcher = theDispatcher();
  if (dispatcher.wakeFd < 0 || dispatcher.running.exchange(true)) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  sigset_t terminate = controlSignals();
  pthread_sigmask(SIG_BLOCK, &terminate, nullptr);  // stays blocked: the process ends after the service
  UniqueFd signals(signalfd(-1, &terminate, SFD_CLOEXEC));
  if (signals.get() < 0) {
    setLastErrorFromErrno();
    dispatcher.running = false;
    return false;
  }
  {
    std::lock_guard guard(dispatcher.lock);
    dispatcher.name = std::string(name);
  }
  dispatcher.stopped = false;
  dispatcher.handler = nullptr;
  std::optional<std::thread> serviceMainThread = startServiceMainThread(std::string(name), serviceMain);
  if (serviceMainThread) {
    deliverControls(dispatcher, signals.get());
    serviceMainThread->join();
  }
  dispatcher.running = false;
  return serviceMainThread.has_value();
}

ServiceStatusHandle registerServiceCtrlHandler(std::string_view name, ServiceControlHandler handler) {
  ServiceDispatcher& dispatcher = theDispatcher();
  if (!dispatcher.running) {
    setLastError(kErrorFailedServiceControllerConnect);
    return nullptr;
  }
  {
    std::lock_guard guard(dispatcher.lock);
    if (dispatcher.name != name) {
      setLastError(kErrorServiceDoesNotExist);
      return nullptr;
    }
  }
  dispatcher.handler = handler;
  wake(dispatcher);
  return &dispatcher;
}

bool setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  if (handle != &theDispatcher()) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  int sent = sd_notify(0, notifyText(status).c_str());
  if (status.currentState == ServiceState::Stopped) {
    handle->stopped = true;
    wake(*handle);
  }
  if (sent > 0) return true;
  setLastError(sent == 0 ? kErrorFailedServiceControllerConnect : win32FromErrno(-sent));
  return false;
}

}  // namespace platform
