#include "download/engine_log.h"

#include "download/engine_files.h"
#include "platform/files/file_paths.h"
#include "runtime/log_target_registry.h"
#include "runtime/vosk_log_target.h"
#include "runtime/wide_path.h"

#include <mutex>

namespace {

constexpr const char* kLogName = "GDE";
constexpr char16_t kLogFileName[] = u"DLM.log";

struct EngineLog {
  EngineLog() : target(kLogName), logger(kLogName) {
    std::string folder = engineLogFolder();
    if (!folder.empty()) platform::createFolderPath(folder);
    target.setLogFile(kLogFileName, vosk::wideOf(folder).c_str());
    target.setLogLevel(vosk::kLogInfo);
    vosk::LogTargetRegistry::instance().addTarget(&target);
  }

  vosk::LogTargetDefault target;
  vosk::Logger logger;
};

}  // namespace

std::string engineLogFolder() {
  std::string temp;
  if (!getTempPath(temp)) return {};
  return temp + "VandrelApp/BXT/ZarvoDownload/";
}

vosk::Logger& engineLog() {
  static std::once_flag once;
  static EngineLog* log = nullptr;
  std::call_once(once, [] { log = new EngineLog(); });
  return log->logger;
}

std::string urlForLog(const std::string& url) { return url.substr(0, url.find('?')); }
