#include "platform/service/service_control.h"

#include "platform/files/folders.h"
#include "platform/files/settings.h"
#include "platform/service/systemctl_command.h"
#include "platform/service/systemd_word.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>

namespace platform {
namespace {

std::string unitFolder() { return sandboxed(settingText("service.unitFolder", "/etc/systemd/system")); }

std::string unitName(std::string_view name) {
  std::string unit(name);
  if (!unit.ends_with(".service")) unit += ".service";
  return unit;
}

std::string serviceNameOfUnit(std::string_view unit) {
  if (unit.ends_with(".service")) unit.remove_suffix(8);
  return std::string(unit);
}

// A value as systemd reads it in a unit file: specifiers (%) escaped.
std::string unitValue(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

std::string unitFileText(const ServiceDefinition& definition) {
  std::ostringstream text;
  text << "[Unit]\n"
       << "Description=" << unitValue(definition.description) << "\n"
       << "\n"
       << "[Service]\n"
       << "Type=notify\n"
       << "ExecStart=" << systemdQuotedWord(definition.programPath, true) << "\n"
       << "User=root\n"
       << "PrivateTmp=yes\n"
       // A stop ends the service's own process only; the programs it started keep running.
       << "KillMode=process\n"
       << "\n"
       << "[Install]\n"
       << "WantedBy=multi-user.target\n";
  return text.str();
}

bool writeAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(count);
  }
  return true;
}

// Writes `text` to a new file at `path`; 1073 when it exists. The file appears whole or not at all.
bool createUnitFile(const std::string& path, const std::string& text) {
  std::string temporary = unitFolder() + "/.zjq-unit-XXXXXX";
  UniqueFd file(mkstemp(temporary.data()));
  if (!file) {
    setLastErrorFromErrno();
    return false;
  }
  bool created = fchmod(file.get(), 0644) == 0 && writeAll(file.get(), text) && fsync(file.get()) == 0 &&
                 link(temporary.c_str(), path.c_str()) == 0;
  Win32Error error = created ? kErrorSuccess : errno == EEXIST ? kErrorServiceExists : win32FromErrno(errno);
  unlink(temporary.c_str());
  if (!created) setLastError(error);
  return created;
}

// Runs systemctl and sets 1061 when it answers with a failure.
bool systemctlSucceeds(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  std::optional<SystemctlResult> result = runSystemctl(arguments);
  if (!result) return false;
  if (result->exitStatus != 0) {
    setLastError(kErrorServiceCannotAcceptCtrl);
    return false;
  }
  if (output) *output = std::move(result->output);
  return true;
}

// Makes a running systemd read the unit files again; offline there is nothing to tell.
void reloadUnits() {
  if (!systemctlOffline()) systemctlSucceeds({"daemon-reload"});
}

std::map<std::string, std::string> parseProperties(const std::string& output) {
  std::map<std::string, std::string> properties;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) properties[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return properties;
}

std::optional<std::map<std::string, std::string>> showProperties(std::string_view name,
                                                                 const std::string& properties) {
  std::string output;
  if (!systemctlSucceeds({"show", "--property=" + properties, unitName(name)}, &output)) return std::nullopt;
  return parseProperties(output);
}

ServiceState stateOfActiveState(const std::string& activeState) {
  if (activeState == "inactive" || activeState == "failed") return ServiceState::Stopped;
  if (activeState == "activating") return ServiceState::StartPending;
  if (activeState == "deactivating") return ServiceState::StopPending;
  return ServiceState::Running;  // active, reloading, refreshing
}

}  // namespace

std::string serviceUnitFilePath(std::string_view name) { return unitFolder() + "/" + unitName(name); }

bool openServiceManager() {
  if (access(systemctlProgram().c_str(), X_OK) != 0) {
    setLastErrorFromErrno();
    return false;
  }
  return true;
}

bool createService(const ServiceDefinition& definition) {
  if (definition.programPath.find('\n') != std::string::npos) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  std::string path = serviceUnitFilePath(definition.name);
  if (!makeFolders(unitFolder(), 0755)) return false;
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0) {
    setLastError(kErrorServiceExists);
    return false;
  }
  if (!createUnitFile(path, unitFileText(definition))) return false;
  reloadUnits();
  if (!systemctlSucceeds({"--quiet", "enable", unitName(definition.name)})) {
    Win32Error error = lastError();
    unlink(path.c_str());
    reloadUnits();
    setLastError(error);
    return false;
  }
  return true;
}

bool startService(std::string_view name) {
  return systemctlSucceeds({"start", "--no-block", unitName(name)});
}

bool openService(std::string_view name) {
  struct stat info {};
  if (stat(serviceUnitFilePath(name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  setLastError(kErrorServiceDoesNotExist);
  return false;
}

std::optional<ServiceStatus> queryServiceStatus(std::string_view name) {
  if (systemctlOffline()) {
    if (!openService(name)) return std::nullopt;
    return ServiceStatus{};
  }
  std::optional<std::map<std::string, std::string>> properties =
      showProperties(name, "LoadState,ActiveState");
  if (!properties) return std::nullopt;
  if ((*properties)["LoadState"] == "not-found") {
    setLastError(kErrorServiceDoesNotExist);
    return std::nullopt;
  }
  ServiceStatus status;
  status.currentState = stateOfActiveState((*properties)["ActiveState"]);
  if (status.currentState != ServiceState::Stopped)
    status.controlsAccepted = kServiceAcceptStop | kServiceAcceptShutdown;
  return status;
}

std::optional<ServiceStatus> controlServiceStop(std::string_view name) {
  std::optional<ServiceStatus> before = queryServiceStatus(name);
  if (!before) return std::nullopt;
  if (before->currentState == ServiceState::Stopped) {
    setLastError(kErrorServiceNotActive);
    return std::nullopt;
  }
  if (!systemctlSucceeds({"stop", "--no-block", unitName(name)})) return std::nullopt;
  return queryServiceStatus(name);
}

bool deleteService(std::string_view name) {
  if (!openService(name)) return false;
  if (!systemctlSucceeds({"--quiet", "disable", unitName(name)})) return false;
  if (unlink(serviceUnitFilePath(name).c_str()) != 0) {
    setLastErrorFromErrno();
    return false;
  }
  reloadUnits();
  return true;
}

std::optional<std::vector<std::string>> enumActiveDependentServices(std::string_view name) {
  if (systemctlOffline()) return std::vector<std::string>{};
  std::optional<std::map<std::string, std::string>> properties =
      showProperties(name, "RequiredBy,RequisiteOf,BoundBy");
  if (!properties) return std::nullopt;
  std::vector<std::string> dependents;
  for (const auto& [key, units] : *properties) {
    std::istringstream words(units);
    std::string unit;
    while (words >> unit) {
      if (!unit.ends_with(".service")) continue;
      std::optional<ServiceStatus> status = queryServiceStatus(unit);
      if (!status) return std::nullopt;
      if (status->currentState != ServiceState::Stopped) dependents.push_back(serviceNameOfUnit(unit));
    }
  }
  return dependents;
}

bool systemShuttingDown() {
  if (systemctlOffline()) return false;
  // Asked while systemd waits for the service to stop: a hanging answer must not hold the stop up.
  std::chrono::milliseconds timeout(settingInteger("service.shutdownQueryTimeoutMs", 5000));
  std::optional<SystemctlResult> result = runSystemctl({"is-system-running"}, timeout);
  return result && result->output.starts_with("stopping");
}

}  // namespace platform
