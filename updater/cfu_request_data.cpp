#include "updater/cfu_request_data.h"

#include "platform/files/folders.h"
#include "runtime/file_version.h"
#include "runtime/plx_log.h"
#include "updater/client_cef_version.h"
#include "updater/client_health_util.h"
#include "updater/client_paths.h"
#include "updater/code_sign_wrapper.h"
#include "updater/machine_id.h"

#include <optional>

namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";
constexpr char kAgentName[] = "ZARVO_JQ_UPDATER";
constexpr char kClientName[] = "ZARVO_JQ_CLIENT_APP";
constexpr char kServiceName[] = "ZSWService";

bool signedByAcceptedSigner(const std::string& path) {
  return !path.empty() && ZarvoJQCodeSignWrapper::verifyFileSignature({}, path);
}

// A program of the client folder: its version when it exists, its signature in any case. Nothing
// but the name without a maker folder.
ComponentEntry clientFolderProgram(const char* name, const std::string& makerFolder, const char* fileName) {
  ComponentEntry entry{name, {}, 0};
  if (makerFolder.empty()) return entry;
  std::string path = makerFolder + "/" + ZarvoJQClientPaths::kClientFolderName + "/" + fileName;
  if (ZarvoJQClientPaths::pathExists(path)) GetFileVersionString(path, entry.version);
  entry.isSigned = signedByAcceptedSigner(path) ? 1 : 0;
  return entry;
}

ComponentEntry hostEntry(const UpdaterRequest& request) {
  ComponentEntry entry{request.callerName ? request.callerName : "",
                       request.callerVersion ? request.callerVersion : "", 0};
  std::optional<std::string> program = platform::programPath();
  entry.isSigned = program && signedByAcceptedSigner(*program) ? 1 : 0;
  return entry;
}

ComponentEntry clientEntry(const std::string& clientPath) {
  ComponentEntry entry{kClientName, {}, 0};
  if (clientPath.empty()) return entry;
  GetFileVersionString(clientPath, entry.version);
  bool healthy = signedByAcceptedSigner(clientPath) && ZarvoJQClientHealthUtil::checkForUpdateData();
  entry.isSigned = healthy ? 1 : 0;
  return entry;
}

}  // namespace

void prepareDataForCFU(const UpdaterRequest* request, CFURequestData* data, const std::string& clientPath,
                       _PLXLoggingService* log) {
  if (!request || !data) {
    plxLog(log, kComponent, kPlxLogDebug, 0, "No memory to fill for update check data");
    return;
  }
  plxLog(log, kComponent, kPlxLogInfo, 0, "Preparing Data For CFU started");
  data->machineId = getMachineId();
  data->host = hostEntry(*request);
  std::string makerFolder = ZarvoJQClientPaths::makerFolder(log);
  data->zsw = clientFolderProgram(kServiceName, makerFolder, ZarvoJQClientPaths::kServiceProgramName);
  data->agent = clientFolderProgram(kAgentName, makerFolder, ZarvoJQClientPaths::kUpdaterModuleName);
  data->client = clientEntry(clientPath);
  fillOSInfo(data->os);
  checkClientCEFFiles(log, data->cefVersion);
  plxLog(log, kComponent, kPlxLogInfo, 0, "Preparing Data For CFU started");
}
