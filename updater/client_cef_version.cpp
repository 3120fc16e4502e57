#include "updater/client_cef_version.h"

#include "runtime/file_version.h"
#include "runtime/plx_log.h"
#include "updater/client_health_util.h"
#include "updater/client_paths.h"

void checkClientCEFFiles(_PLXLoggingService* log, std::string& version) {
  std::string folder = ZarvoJQClientPaths::makerFolder(log) + "/" + ZarvoJQClientPaths::kClientFolderName;
  if (ZarvoJQClientHealthUtil::checkCEFFiles(folder)) {
    GetFileVersionString(folder + "/libcef.dll", version);
    return;
  }
  plxLog(log, "ZarvoJQUpdaterCFU", kPlxLogInfo, 0, "One or more CEF related files are missing");
}
