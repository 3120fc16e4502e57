#include "updater/update_policy.h"

#include "platform/files/settings.h"
#include "platform/registry/machine_policy.h"
#include "runtime/plx_log.h"

#include <cstdint>

namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";
constexpr char kUpdaterValue[] = "bUpdater";

struct ReleaseLine {
  const char* setting;
  const char* builtIn;  // placeholders: a deployment names its product's release lines
};
constexpr ReleaseLine kReleaseLines[] = {
    {"updater.policyReleaseLine1", "ReleaseLine1"},
    {"updater.policyReleaseLine2", "ReleaseLine2"},
    {"updater.policyReleaseLine3", "ReleaseLine3"},
    {"updater.policyReleaseLine4", "ReleaseLine4"},
};

}  // namespace

std::vector<std::string> policyKeys() {
  std::vector<std::string> keys;
  for (const ReleaseLine& line : kReleaseLines)
    keys.push_back("SOFTWARE\\Policies\\Zarvo\\Zarvo Parvel\\" + platform::settingText(line.setting, line.builtIn) +
                   "\\FeatureLockdown");
  return keys;
}

bool readPolicyDwordIsZero(const char* key, const char* value, _PLXLoggingService* log) {
  if (!key || !value) return false;
  std::uint32_t number = 0;
  std::string problem;
  platform::Win32Error error = platform::queryMachinePolicyDword(key, value, number, &problem);
  if (error == platform::kErrorBadConfiguration) plxLog(log, kComponent, kPlxLogError, 0, "%s", problem.c_str());
  return error == platform::kErrorSuccess && number == 0;
}

bool isUpdateSuppressedByPolicy(_PLXLoggingService* log) {
  bool suppressed = false;
  for (const std::string& key : policyKeys())
    if (readPolicyDwordIsZero(key.c_str(), kUpdaterValue, log)) suppressed = true;
  return suppressed;
}
