// The service control manager on systemd: a service is a unit file in the unit folder, enabled and
// controlled through systemctl. Failures set the last error to the Win32 code the callers print:
// 1073 the service exists, 1060 no such service, 1062 not active, 1061 systemctl refused the request.
//
// Settings: service.systemctl (program, default /bin/systemctl), service.systemctlRoot (the root
// systemctl works on; unset: ZARVOJQ_ROOT when that is set, else /; a root other than / adds --root=
// and is offline: no manager runs there, so its services count as stopped), service.unitFolder
// (default /etc/systemd/system, under ZARVOJQ_ROOT when set; it must lie in systemd's unit path).
#pragma once

#include "platform/service/service_status.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ServiceDefinition {
  std::string name;         // the unit is "<name>.service"
  std::string description;  // the unit's Description=
  std::string programPath;  // started without arguments, as root
};

// True when systemctl can be run (OpenSCManager).
bool openServiceManager();

// Writes the unit (Type=notify, root, PrivateTmp, WantedBy=multi-user.target) and enables it.
// Fails with 1073 when the unit file exists; a unit that cannot be enabled is taken away again.
bool createService(const ServiceDefinition& definition);

// Asks systemd to start the service without waiting for it.
bool startService(std::string_view name);

// True when the service's unit file exists (OpenService); else the last error is 1060.
bool openService(std::string_view name);

// The service's state (wait hint 0: systemd gives no estimate).
std::optional<ServiceStatus> queryServiceStatus(std::string_view name);

// Sends the stop request without waiting for it and returns the status right after.
// Fails with 1062 when the service is stopped already.
std::optional<ServiceStatus> controlServiceStop(std::string_view name);

// Disables the service and deletes its unit file; a running service stops being one at its stop.
bool deleteService(std::string_view name);

// The active services that cannot run without `name` (RequiredBy, RequisiteOf, BoundBy).
std::optional<std::vector<std::string>> enumActiveDependentServices(std::string_view name);

// True while systemd is taking the system down (is-system-running answers "stopping").
bool systemShuttingDown();

// Where the unit file of `name` lives.
std::string serviceUnitFilePath(std::string_view name);

}  // namespace platform
