#include "updater/semaphore_wait.h"

#include "platform/files/folders.h"
#include "platform/sync/named_semaphore.h"
#include "platform/files/settings.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::string_view kUnlimitedWaitProgram = "ZSWService";

std::chrono::milliseconds durationSetting(std::string_view key, std::int64_t builtInDefault) {
  return std::chrono::milliseconds(std::max<std::int64_t>(0, platform::settingInteger(key, builtInDefault)));
}

std::string_view fileNameOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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

SemaphoreWaitRule semaphoreWaitRuleOfThisProgram() {
  std::optional<std::string> program = platform::programPath();
  return semaphoreWaitRuleFor(program ? fileNameOf(*program) : std::string_view());
}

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
