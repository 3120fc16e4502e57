// The full update of check mode 6: the machine policy and next-check gates, the service's decision,
// the package's download, checksum, unpack and move into the client folder, and the install events.
#include "updater/cfu_impl.h"

#include "platform/base/win_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/folder_cleanup.h"
#include "runtime/plx_log.h"
#include "updater/cfu_request_data.h"
#include "updater/client_paths.h"
#include "updater/client_replace.h"
#include "updater/tyx_wrapper.h"
#include "updater/update_check_times.h"
#include "updater/update_policy.h"
#include "updater/zip_checksum.h"
#include "updater/zip_wrapper.h"

namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";
constexpr char kUnpackFolderName[] = "temp";
constexpr char kDefaultWait[] = "86400";

const char* textOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

std::int32_t lastErrorCode() { return static_cast<std::int32_t>(platform::lastError()); }

void deleteExistingFile(const std::string& path) {
  if (ZarvoJQClientPaths::pathExists(path)) platform::deleteFile(path);
}

// What an earlier unpack left in the folder must not be moved in with this package.
bool emptyUnpackFolder(const std::string& folder) {
  return !ZarvoJQClientPaths::pathExists(folder) || platform::removeFolderContents(folder, {});
}

}  // namespace

UpdaterRequest ZarvoJQUpdaterCFUImpl::requestView() const {
  return UpdaterRequest{work_->mode,
                        textOrNull(work_->callerName),
                        textOrNull(work_->callerVersion),
                        textOrNull(work_->downloadPath),
                        textOrNull(work_->clientPath),
                        textOrNull(work_->reserved)};
}

std::string ZarvoJQUpdaterCFUImpl::packagePath() const {
  return work_->downloadPath ? *work_->downloadPath : getClientDownloadPath();
}

int ZarvoJQUpdaterCFUImpl::runThreadedUpdate() {
  std::string clientPath = work_->clientPath ? *work_->clientPath : getClientInstallPath(false);
  bool serviceFlag = false;
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "Threaded CFU Started");
  int result = clientPath.empty() ? downloadClientApplication() : performUpdateCall(serviceFlag, clientPath);
  if (result != UpdaterStatus_Success) {
    plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "JQClient App not being downloaded");
    return result;
  }
  std::string package = packagePath();
  if (!package.empty() && ZarvoJQClientPaths::pathExists(package)) result = installPackage(package, serviceFlag);
  return serviceFlag && result == UpdaterStatus_Success ? UpdaterStatus_JQClientWithServiceNeedUpdation : result;
}

ZarvoJQUpdaterCFUImpl::InstallOutcome ZarvoJQUpdaterCFUImpl::failedInstall(int result, const char* cause) {
  return {result, kEventStatusFailed, cause, lastErrorCode()};
}

int ZarvoJQUpdaterCFUImpl::installPackage(const std::string& package, bool& serviceFlag) {
  InstallOutcome outcome = unpackAndMove(package, serviceFlag);
  platform::deleteFile(package);
  recordInstallEvent(kEventPostSelfUpdate, outcome.status, outcome.cause, outcome.systemError);
  return outcome.result;
}

ZarvoJQUpdaterCFUImpl::InstallOutcome ZarvoJQUpdaterCFUImpl::unpackAndMove(const std::string& package,
                                                                           bool& serviceFlag) {
  if (!verifyZipChecksum(package, packageChecksum_, loggingService())) {
    InstallOutcome failed = failedInstall(UpdaterStatus_JQClientBadDownload, kEventCauseChecksumMismatch);
    plxLog(loggingService(), kComponent, kPlxLogError, 0, "Zip checksum mismatch");
    return failed;
  }
  InstallOutcome outcome;
  std::string makerFolder = getMakerFolder();
  std::string clientFolder = makerFolder + "/" + ZarvoJQClientPaths::kClientFolderName;
  std::string unpackFolder = clientFolder + "/" + kUnpackFolderName;
  if (makerFolder.empty() || !emptyUnpackFolder(unpackFolder) || !ZarvoJQZipWrapper::unzipFile(package, unpackFolder)) {
    // The installed client is still in place: the update failed.
    outcome = failedInstall(UpdaterStatus_JQClientBadDownload, kEventCauseUnzipFailed);
    serviceFlag = false;
  } else if (!ZarvoJQClientReplace(clientFolder, loggingService()).moveClientFilesWithBackup(unpackFolder)) {
    // Rolled back to the installed client.
    outcome = failedInstall(UpdaterStatus_Unknown, kEventCauseMoveFailed);
  }
  if (serviceFlag) plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "isServiceNeedsUpdate flag is true");
  return outcome;
}

int ZarvoJQUpdaterCFUImpl::performUpdateCall(bool& serviceFlag, const std::string& clientPath) {
  _PLXLoggingService* log = loggingService();
  plxLog(log, kComponent, kPlxLogInfo, 0, "Update call started");
  bool suppressed = isUpdateSuppressedByPolicy(log);
  plxLog(log, kComponent, kPlxLogInfo, 0, "Suppress Update Flag = %d", suppressed ? 1 : 0);
  if (!isUpdateCheckDue(log) || suppressed) {
    plxLog(log, kComponent, kPlxLogInfo, 0, "Suppressing update check for this launch");
    return UpdaterStatus_Update_Suppressed;
  }

  UpdaterRequest request = requestView();
  CFURequestData data;
  prepareDataForCFU(&request, &data, clientPath, log);
  UpdateAnswer answer;
  int result = ZarvoJQTYXWrapper::checkForUpdate(data, answer);
  bool saveWait = true;
  if (result == UpdaterStatus_Success) {
    plxLog(log, kComponent, kPlxLogInfo, 0, "Client application up to date");
  } else if (result == UpdaterStatus_JQClientNeedUpdation || result == UpdaterStatus_JQClientWithServiceNeedUpdation) {
    serviceFlag = result == UpdaterStatus_JQClientWithServiceNeedUpdation;
    plxLog(log, kComponent, kPlxLogInfo, 0, "Need to download new client app");
    if (answer.location.empty()) {
      plxLog(log, kComponent, kPlxLogDebug, 0, "Client need updation but no download path");
    } else {
      // The installed client stays until the move replaces it with a backup: any failure before
      // that point leaves it as it was.
      std::string package = packagePath();
      deleteExistingFile(package);
      result = ZarvoJQTYXWrapper::downloadClient(answer.location, package);
      if (result != UpdaterStatus_Success) {
        std::int32_t systemError = lastErrorCode();
        plxLog(log, kComponent, kPlxLogDebug, 0, "Latest client application can not be downloaded : error : %d", result);
        recordInstallEvent(kEventPostSelfUpdate, kEventStatusFailed, kEventCauseDownloadFailed, systemError);
        saveWait = false;
      } else {
        plxLog(log, kComponent, kPlxLogInfo, 0, "Latest client application successfully downloaded");
        packageChecksum_ = answer.checksum;
      }
    }
  } else {
    plxLog(log, kComponent, kPlxLogDebug, 0, "Check for update failed with error : %d", result);
    saveWait = false;
  }
  if (answer.wait.empty()) {
    plxLog(log, kComponent, kPlxLogInfo, 0, "wait duration empty, using default");
    answer.wait = kDefaultWait;
  }
  if (saveWait) SetUpdateCheckWaitDuration(log, answer.wait);
  SetLastUpdateCheckAttempted(log);
  SaveUpdateRequestStatus(log, result);
  plxLog(log, kComponent, kPlxLogInfo, 0, "Update call ended");
  return result;
}

int ZarvoJQUpdaterCFUImpl::downloadClientApplication() {
  _PLXLoggingService* log = loggingService();
  plxLog(log, kComponent, kPlxLogInfo, 0, "Downloading client application started");
  recordInstallEvent(kEventPreDownload, kEventStatusStarted, kEventCauseNone, lastErrorCode());
  UpdaterRequest request = requestView();
  CFURequestData data;
  prepareDataForCFU(&request, &data, std::string(), log);
  std::string package = packagePath();
  deleteExistingFile(package);
  std::string checksum;
  int result = ZarvoJQTYXWrapper::downloadLatestClient(package, data, checksum);
  if (result != UpdaterStatus_Success) {
    std::int32_t systemError = lastErrorCode();
    plxLog(log, kComponent, kPlxLogDebug, 0, "Error downloading client application");
    recordInstallEvent(kEventPostSelfUpdate, kEventStatusFailed, kEventCauseDownloadFailed, systemError);
  } else {
    plxLog(log, kComponent, kPlxLogInfo, 0, "Client application successfully downloaded");
    packageChecksum_ = checksum;
  }
  plxLog(log, kComponent, kPlxLogInfo, 0, "Downloading client application ended");
  return result;
}
