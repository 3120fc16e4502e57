#include "updater/update_check_times.h"

#include "platform/base/win_error.h"
#include "runtime/kv_store.h"
#include "runtime/plx_log.h"
#include "runtime/time_text.h"
#include "updater/stored_time.h"
#include "updater/updater_status.h"

#include <algorithm>
#include <optional>

namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";
constexpr std::size_t kStoredTimeBufferBytes = 32;

void store(const char* key, const std::string& value) {
  PlxStoreReference store(plxGetStore(nullptr));
  plxStoreSetValue(store.get(), value.c_str(), key, kUpdateHistorySubdomain, true);
}

}  // namespace

bool isUpdateCheckDue(_PLXLoggingService* log) {
  PlxStoreReference store(plxGetStore(nullptr));
  std::optional<std::string> stored =
      plxStoreGetText(store.get(), kNextUpdateCheckKey, kUpdateHistorySubdomain, kStoredTimeBufferBytes);
  if (!stored || stored->empty()) return true;
  plxLog(log, kComponent, kPlxLogError, 0, "Time flag read");
  plxLog(log, kComponent, kPlxLogInfo, 0, "LastUpdateCheckDurationPassed from cache %s", stored->c_str());
  long long nextCheck = parseStoredSeconds(stored->c_str());
  long long now = currentSeconds();
  bool due = now >= nextCheck;
  plxLog(log, kComponent, kPlxLogInfo, 0, "LastUpdateCheckDurationPassed cached %lld , curr %lld res = %d", nextCheck,
         now, due ? 1 : 0);
  return due;
}

void SetUpdateCheckWaitDuration(_PLXLoggingService* log, const std::string& wait) {
  plxLog(log, kComponent, kPlxLogInfo, 0, "SetUpdateCheckWaitDuration ");
  plxLog(log, kComponent, kPlxLogInfo, 0, "SetUpdateCheckWaitDuration Wait Period %s", wait.c_str());
  long long waitSeconds = std::max(0LL, parseStoredSeconds(wait.c_str()));
  std::string nextCheck = std::to_string(saturatingAdd(currentSeconds(), waitSeconds));
  store(kNextUpdateCheckKey, nextCheck);
  plxLog(log, kComponent, kPlxLogInfo, 0, "SetUpdateCheckWaitDuration Wait Period Xtnd %s", nextCheck.c_str());
}

void SetLastUpdateCheckAttempted(_PLXLoggingService* log) {
  plxLog(log, kComponent, kPlxLogInfo, 0, "SetLastUpdateCheckAttempted ");
  store(kLastUpdateCheckAttemptedKey, MillisTextOfSeconds(currentSeconds()));
}

void SaveUpdateRequestStatus(_PLXLoggingService* log, std::int32_t status) {
  platform::Win32Error lastError = status == 0 ? 0 : platform::lastError();  // before the log line sets another
  plxLog(log, kComponent, kPlxLogInfo, 0, "SaveUpdateRequestStatus ");
  const char* name = updaterStatusName(status);
  std::string text = (name ? std::string(name) : std::to_string(status)) + "," + std::to_string(lastError);
  store(kLastUpdateRequestStatusKey, text);
}
