#include "updater/install_event.h"

#include "runtime/file_version.h"
#include "runtime/kv_store.h"
#include "runtime/time_text.h"
#include "runtime/vosk_files.h"
#include "updater/client_paths.h"

#include <optional>
#include <utility>

namespace {

constexpr char kInstaller[] = "ZSK";

std::string textOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

void InstallEventRecord::writeToStore() const {
  PlxStoreReference store(plxGetStore(nullptr));
  if (!store) return;
  const std::pair<const char*, const std::string*> fields[] = {
      {"zskversion", &zskversion}, {"cause", &cause},   {"installer", &installer},
      {"source", &source},         {"status", &status}, {"systemErrorCode", &systemErrorCode},
  };
  for (const auto& [key, value] : fields) plxStoreSetValueEx(store.get(), value->c_str(), key, event.c_str());
}

void fillInstallEvent(InstallEventRecord& record, const char* name, const char* status, const char* cause,
                      std::int32_t systemError) {
  record.zskversion = getZSKServiceVersion();
  record.installer = kInstaller;
  record.event = textOrEmpty(name);
  record.status = textOrEmpty(status);
  record.cause = textOrEmpty(cause);
  record.source.clear();
  record.systemErrorCode = std::to_string(systemError);
}

void recordInstallEvent(const char* name, const char* status, const char* cause, std::int32_t systemError) {
  if (!name || !status || !cause) return;
  InstallEventRecord record;
  fillInstallEvent(record, name, status, cause, systemError);
  record.writeToStore();
  saveInstallEventTimestamp(name);
}

void saveInstallEventTimestamp(const char* name) {
  if (!name) return;
  std::string now;
  GetCurrentTimeMillisText(now);
  PlxStoreReference store(plxGetStore(nullptr));
  plxStoreSetValueEx(store.get(), now.c_str(), (std::string(name) + "_SaveTimestamp").c_str(),
                     kEventTimestampSubdomain);
}

std::string getZSKServiceVersion() {
  std::string version;
  std::optional<std::string> maker = vosk::getMakerFolderPath(vosk::kFolderCommonProgramFiles);
  if (maker)
    GetFileVersionString(*maker + "/" + ZarvoJQClientPaths::kClientFolderName + "/" + ZarvoJQClientPaths::kIntegrityServiceProgramName,
                         version);
  return version;
}
