#include "service/service_installer.h"

#include "platform/files/folders.h"
#include "platform/files/path_trust.h"
#include "platform/service/cleanup_rule.h"
#include "platform/service/service_control.h"
#include "platform/service/systemctl_command.h"
#include "platform/files/settings.h"
#include "platform/base/win_error.h"
#include "runtime/plx_log.h"
#include "service/service_identity.h"
#include "service/service_log.h"
#include "updater/client_paths.h"
#include "updater/input_folders.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

using platform::ServiceState;

namespace {

constexpr char kCleanupRuleName[] = "zarvojq-input";
constexpr char kCleanupRulePurpose[] = "Written by ZSWService -install: input files the updater left for the client.";

unsigned long lastErrorCode() { return static_cast<unsigned long>(platform::lastError()); }

// The service runs the program, and the updater library it loads, as root: a file another account
// could swap is never registered.
bool programIsTrustworthy(const std::string& programPath) {
  std::optional<std::string> weak = platform::firstPathChangeableByOthers(programPath);
  if (!weak) {
    std::optional<std::string> library = platform::loadedModulePath(ZarvoJQClientPaths::kUpdaterModuleName);
    weak = library ? platform::firstPathChangeableByOthers(*library) : std::nullopt;
  }
  if (!weak) return true;
  std::printf("%s can be changed by other accounts; the service would run it as root.\n", weak->c_str());
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0,
         "Not installing %s: %s can be changed by other accounts", programPath.c_str(), weak->c_str());
  platform::setLastError(platform::kErrorAccessDenied);
  return false;
}

// The input files the service leaves for the client stay where the client read them: the system's
// clean-up ages them after a day.
void installInputFileCleanup() {
  if (platform::writeCleanupRule(kCleanupRuleName, kCleanupRulePurpose, ZarvoJQInputFolders::sharedFolders(), "1d"))
    return;
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogError, 0, "Cannot write the clean-up rule %s (%lu)",
         platform::cleanupRuleFilePath(kCleanupRuleName).c_str(), lastErrorCode());
}

void reportCreateFailure() {
  unsigned long error = lastErrorCode();
  std::printf("CreateService failed w/err 0x%08lx\n", error);
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0, "CreateService failed w/err 0x%08lx",
         error);
}

void pauseBetweenQueries() {
  std::this_thread::sleep_for(
      std::chrono::milliseconds(platform::settingInteger("service.removePollMs", 1000)));
}

// After the stop request: one "." for every further query that finds the service stopping.
ServiceState waitWhileStopping(ServiceState last) {
  pauseBetweenQueries();
  while (std::optional<platform::ServiceStatus> status = platform::queryServiceStatus(kServiceName)) {
    last = status->currentState;
    if (last != ServiceState::StopPending) break;
    std::printf(".");
    std::fflush(stdout);
    pauseBetweenQueries();
  }
  return last;
}

}  // namespace

void InstallService() {
  std::optional<std::string> programPath = platform::programPath();
  if (!programPath) {
    std::printf("GetModuleFileName failed w/err 0x%08lx\n", lastErrorCode());
    return;
  }
  if (!platform::openServiceManager()) {
    std::printf("OpenSCManager failed w/err 0x%08lx\n", lastErrorCode());
    return;
  }
  if (!programIsTrustworthy(*programPath) ||
      !platform::createService({kServiceName, kServiceDisplayName, *programPath})) {
    reportCreateFailure();
    return;
  }
  std::printf("%s is installed.\n", kServiceName);
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0, "ZSWSerice Service Installed ...");
  installInputFileCleanup();
  // On another root (an image being prepared) no manager runs that could start it.
  bool start = platform::settingInteger("service.startOnInstall", 1) != 0 && !platform::systemctlOffline();
  if (start && !platform::startService(kServiceName))
    std::printf("StartService failed w/err 0x%08lx\n", lastErrorCode());
}

void RemoveService() {
  if (!platform::openServiceManager()) {
    std::printf("OpenSCManager failed w/err 0x%08lx\n", lastErrorCode());
    return;
  }
  if (!platform::openService(kServiceName)) {
    std::printf("OpenService failed w/err 0x%08lx\n", lastErrorCode());
    return;
  }
  if (std::optional<platform::ServiceStatus> status = platform::controlServiceStop(kServiceName)) {
    std::printf("Stopping %s.", kServiceName);
    std::fflush(stdout);
    if (waitWhileStopping(status->currentState) == ServiceState::Stopped)
      std::printf("\n%s is stopped.\n", kServiceName);
    else
      std::printf("\n%s failed to stop.\n", kServiceName);
  }
  if (platform::deleteService(kServiceName))
    std::printf("%s is removed.\n", kServiceName);
  else
    std::printf("DeleteService failed w/err 0x%08lx\n", lastErrorCode());
}
