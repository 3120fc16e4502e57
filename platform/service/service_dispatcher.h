// The service control dispatcher on systemd. Started by systemd (NOTIFY_SOCKET set), the dispatcher
// runs the service main on a thread of its own, delivers the controls on the calling thread (SIGTERM
// becomes the stop control, or the shutdown control while the system goes down) and returns once the
// service reported the stopped state. Status reports go to systemd through sd_notify.
#pragma once

#include "platform/service/service_status.h"

#include <cstdint>
#include <string_view>

namespace platform {

using ServiceMainFunction = void (*)(int argc, char** argv);
using ServiceControlHandler = void (*)(std::uint32_t control);

struct ServiceDispatcher;
using ServiceStatusHandle = ServiceDispatcher*;

// Started by systemd, blocks SIGTERM in the calling thread and so in every thread it starts later,
// leaving the signal to the dispatcher. Call it first in main, before any thread exists.
void prepareServiceControlSignals();

// Runs the service `name` until it reports stopped (StartServiceCtrlDispatcher). Without systemd as
// the caller it returns false at once with the last error 1063.
bool startServiceCtrlDispatcher(std::string_view name, ServiceMainFunction serviceMain);

// Registers the control handler of the dispatched service (RegisterServiceCtrlHandler); null with the
// last error 1063 outside a dispatcher, 1060 for another name.
ServiceStatusHandle registerServiceCtrlHandler(std::string_view name, ServiceControlHandler handler);

// Reports `status` to systemd (SetServiceStatus); the stopped state ends the dispatcher.
bool setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

}  // namespace platform
