#include "updater/client_launch.h"

#include <string_view>

#include "platform/process/process_list.h"
#include "platform/process/process_start.h"
#include "platform/files/settings.h"
#include "platform/base/win_error.h"
#include "runtime/plx_log.h"

namespace ZarvoJQClientLaunch {
namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterIC";

const char* textOrEmpty(const char* text) { return text ? text : ""; }

// Appends one element to both forms of a command line.
class CommandLineBuilder {
 public:
  explicit CommandLineBuilder(const std::string& executable) {
    line_.argv.push_back(executable);
    line_.text = "\"" + executable + "\"";
  }
  CommandLineBuilder& quoted(std::string_view option, std::string_view value) {
    line_.argv.push_back(std::string(option).append(value));
    line_.text.append(" ").append(option).append("\"").append(value).append("\"");
    return *this;
  }
  CommandLineBuilder& plain(std::string_view option, std::string_view value) {
    line_.argv.push_back(std::string(option).append(value));
    line_.text.append(" ").append(option).append(value);
    return *this;
  }
  CommandLine take() { return std::move(line_); }

 private:
  CommandLine line_;
};

std::string fileNameOf(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

void logStartFailure(const char* line, platform::Win32Error error) {
  plxLog(nullptr, kComponent, kPlxLogInfo, 0, line, static_cast<int>(error));
}

// The failed step of a start in another account, told by the error the start reported.
const char* failedStepLine(platform::Win32Error error) {
  switch (error) {
    case platform::kErrorInvalidParameter:
      return "Failed to obtain process handle from process id of running Zarvo App , Error : %d";
    case platform::kErrorNoSuchUser:
      return "Failed to fetch process token of the running Zarvo Application , Error : %d";
    default:
      return "Failed to create process as user , Error : %d";
  }
}

}  // namespace

CommandLine clientCommandLine(const std::string& executable, const std::string& xmlPath, const std::string& callerName,
                              const std::string& xmlPath2) {
  CommandLineBuilder line(executable);
  line.quoted("--xmlFilePath=", xmlPath).plain("--workflowInitiator=", callerName);
  if (!xmlPath2.empty()) line.quoted("--xmlFilePath2=", xmlPath2);
  return line.take();
}

CommandLine applicationCommandLine(const std::string& executable, const KDRAppRecord& app,
                                   const std::string& updaterVersion) {
  return CommandLineBuilder(executable)
      .quoted("--appID=", textOrEmpty(app.appId))
      .quoted("--appVersion=", textOrEmpty(app.appVersion))
      .quoted("--appProfileScope=", textOrEmpty(app.appProfileScope))
      .quoted("--appPath=", textOrEmpty(app.appPath))
      .quoted("--updaterVersion=", updaterVersion)
      .quoted("--callerId=", textOrEmpty(app.callerId))
      .take();
}

std::string shellProcessName() { return platform::settingText("updater.shellProcessName", "explorer.exe"); }

// Image paths from /proc are plain paths already: there is no device path to translate.
bool processImagePathMatches(pid_t pid, const std::string& path) {
  std::optional<platform::ProcessInfo> process = platform::readProcess(pid);
  return process && !process->imagePath.empty() && process->imagePath == path;
}

bool findProcessByName(const std::string& path, pid_t& pid, bool useShell, std::optional<uid_t> account,
                       std::int64_t* creationTimeMs) {
  const std::string sought = useShell ? shellProcessName() : fileNameOf(path);
  if (sought.empty()) return false;
  for (const platform::ProcessInfo& process : platform::listProcesses()) {
    if (process.exeName != sought) continue;
    plxLog(nullptr, kComponent, kPlxLogInfo, 0, "Running process name matched with Active LEID process name.");
    bool taken = (!account || process.realUid == *account) && (useShell || processImagePathMatches(process.pid, path));
    if (taken) {
      pid = process.pid;
      if (creationTimeMs) *creationTimeMs = process.creationTimeMs;
      return true;
    }
  }
  return false;
}

namespace {

std::optional<platform::AccountIds> accountOfFoundProcess(const std::string& path, bool useShell) {
  pid_t pid = 0;
  if (!findProcessByName(path, pid, useShell)) return std::nullopt;
  std::optional<platform::ProcessInfo> process = platform::readProcess(pid);
  if (!process) return std::nullopt;
  return platform::AccountIds{process->realUid, process->realGid};
}

}  // namespace

std::optional<uid_t> accountOfRunningProgram(const std::string& path) {
  std::optional<platform::AccountIds> account = accountOfFoundProcess(path, false);
  return account ? std::optional<uid_t>(account->uid) : std::nullopt;
}

std::optional<platform::AccountIds> launcherAccount(const std::string& path) {
  std::optional<platform::AccountIds> account = accountOfFoundProcess(path, false);
  return account ? account : accountOfFoundProcess(path, true);
}

bool startInAccountOf(pid_t pid, const CommandLine& command, const std::string& folder,
                      std::optional<std::int64_t> creationTimeMs) {
  // One open process from here on: every read and the start itself concern the same process.
  std::optional<platform::ProcessHandle> process = platform::ProcessHandle::open(pid);
  std::optional<platform::ProcessInfo> info = process ? process->read() : std::nullopt;
  if (info && creationTimeMs && info->creationTimeMs != *creationTimeMs) {
    info.reset();
    platform::setLastError(platform::kErrorInvalidParameter);  // a later process with the same id
  }
  if (!info) {
    logStartFailure(failedStepLine(platform::kErrorInvalidParameter), platform::lastError());
    return false;
  }
  if (!process->environment()) {
    logStartFailure("Failed to create the Environment block for the user , Error : %d", platform::lastError());
    return false;
  }
  if (platform::startProcessInAccountOf(*process, command.argv, folder, info->creationTimeMs)) return true;
  platform::Win32Error error = platform::lastError();
  logStartFailure(failedStepLine(error), error);
  return false;
}

}  // namespace ZarvoJQClientLaunch
