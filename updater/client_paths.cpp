#include "updater/client_paths.h"

#include "platform/files/folders.h"
#include "runtime/plx_log.h"
#include "runtime/vosk_files.h"
#include "runtime/vosk_text.h"

#include <optional>

namespace ZarvoJQClientPaths {
namespace {

constexpr char kComponent[] = "ZarvoJQUpdater";
constexpr mode_t kFolderMode = 0755;

void logFolderError(_PLXLoggingService* log) {
  plxLog(log, kComponent, kPlxLogError, 0, "Error creating folder for client application");
}

std::string folderOfLoadedUpdater() {
  std::optional<std::string> module = vosk::getModulePathByName(kUpdaterModuleName);
  return module ? vosk::getDirectoryOfPath(*module) : std::string();
}

// `folder` + "/" + `fileName` when that file exists; else the "not found" line and empty.
std::string existingFileIn(_PLXLoggingService* log, const std::string& folder, const char* fileName,
                           const char* notFoundLine) {
  std::string path = folder.empty() ? std::string() : folder + "/" + fileName;
  if (pathExists(path)) return path;
  plxLog(log, kComponent, kPlxLogError, 0, "%s", notFoundLine);
  return {};
}

}  // namespace

bool pathExists(const std::string& path) {
  std::optional<std::u16string> wide = vosk::utf8ToWide(path.c_str());
  return wide && !wide->empty() && vosk::fileExists(path);
}

std::string makerFolder(_PLXLoggingService* log) {
  std::optional<std::string> folder = vosk::getMakerFolderPath(vosk::kFolderCommonProgramFiles);
  if (folder) return *folder;
  logFolderError(log);
  return {};
}

std::string clientFolder(_PLXLoggingService* log, bool fromModule) {
  if (fromModule) return folderOfLoadedUpdater();
  std::string maker = makerFolder(log);
  if (maker.empty()) return {};
  std::string folder = maker + "/" + kClientFolderName;
  if (platform::makeFolders(folder, kFolderMode)) return folder;
  logFolderError(log);
  return {};
}

std::string clientInstallPath(_PLXLoggingService* log, bool fromModule) {
  plxLog(log, kComponent, kPlxLogInfo, 0, "Get client install path Started");
  std::string path =
      existingFileIn(log, clientFolder(log, fromModule), kClientExecutableName, "Client application not found");
  plxLog(log, kComponent, kPlxLogInfo, 0, "Get client install path Ended");
  return path;
}

std::string clientLauncherInstallPath(_PLXLoggingService* log) {
  plxLog(log, kComponent, kPlxLogInfo, 0, "Get client launcher install path Started");
  std::string path = existingFileIn(log, clientFolder(log, false), kClientLauncherName,
                                    "Client Launcher application not found");
  plxLog(log, kComponent, kPlxLogInfo, 0, "Get client launcher install path Ended");
  return path;
}

std::string clientDownloadPath(_PLXLoggingService* log) {
  plxLog(log, kComponent, kPlxLogInfo, 0, "Get client download path Started");
  std::string maker = makerFolder(log);
  std::string path =
      maker.empty() ? std::string() : maker + "/" + kClientFolderName + "/" + kPackageFileName;
  plxLog(log, kComponent, kPlxLogInfo, 0, "Get client download path Ended");
  return path;
}

}  // namespace ZarvoJQClientPaths
