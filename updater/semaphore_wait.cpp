#include "updater/semaphore_wait.h"

#include "platform/files/folders.h"
#include "platform/sync/named_semaphore.h"
#include "platform/files/settings.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr std::string_view kUnlimitedWaitProgram = "ZSWService";
constexpr std::string_view kReplacedFileMark = " (deleted)";

std::chrono::milliseconds durationSetting(std::string_view key, std::int64_t builtInDefault) {
  return std::chrono::milliseconds(std::max<std::int64_t>(0, platform::settingInteger(key, builtInDefault)));
}

// The program's file name as the process started it, decided when the library is loaded: the program
// file may be replaced while the process runs.
const std::string& startedProgramFileName() {
  static const std::string name = [] {
    std::optional<std::string> program = platform::programPath();
    return program ? std::string(programFileNameOf(*program)) : std::string();
  }();
  return name;
}
[[maybe_unused]] const std::string& decidedAtLoad = startedProgramFileName();

}  // namespace

SemaphoreWaitRule semaphoreWaitRuleFor(std::string_view programFileName) {
  SemaphoreWaitRule rule;
  if (programFileName == kUnlimitedWaitProgram) {
    rule.unlimited = true;
    return rule;
  }
  rule.firstWait = durationSetting("updater.semaphoreWaitMs", 70000);
  rule.extraWait = durationSetting("updater.semaphoreExtraWaitMs", 10000);
  return rule;
}

std::string_view programFileNameOf(std::string_view programPath) {
  if (programPath.ends_with(kReplacedFileMark)) programPath.remove_suffix(kReplacedFileMark.size());
  size_t slash = programPath.find_last_of('/');
  return slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
}

SemaphoreWaitRule semaphoreWaitRuleOfThisProgram() { return semaphoreWaitRuleFor(startedProgramFileName()); }

void waitForUpdaterSemaphore(platform::NamedSemaphore* semaphore, const SemaphoreWaitRule& rule) {
  if (!semaphore) return;
  if (rule.unlimited) {
    semaphore->wait(std::nullopt);
    return;
  }
  if (semaphore->wait(rule.firstWait) == platform::WaitResult::Signaled) return;
  semaphore->release(1);
  semaphore->wait(rule.extraWait);
}
