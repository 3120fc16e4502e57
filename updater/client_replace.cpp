#include "updater/client_replace.h"

#include "platform/base/win_error.h"
#include "platform/files/contained_folder.h"
#include "runtime/file_version.h"
#include "runtime/plx_log.h"
#include "runtime/service_utility.h"
#include "runtime/system_helpers.h"
#include "updater/client_paths.h"
#include "updater/legacy_service_copy.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>

namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";
constexpr char kBackupFolderName[] = "backup";
constexpr char kLegacyMonitorService[] = "ZSWService";
constexpr std::uint16_t kFirstIntegrityServiceWithoutMonitor = 5;
constexpr std::size_t kVersionPathLimit = 512;  // bytes of the path the version is read from
constexpr mode_t kProgramMode = 0755;

// The client folder's programs: executable when the package brings them new, whatever the package says.
const std::string kProgramRelativeParts[] = {
    std::string("/") + ZarvoJQClientPaths::kClientExecutableName,
    std::string("/") + ZarvoJQClientPaths::kClientLauncherName,
    "/Zarvo Solvane Helper.exe",
    "/QVHelper.exe",
    "/ZJQInvokerUtility.exe",
};

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// The folders of one move: the unpack folder, its parent (where the files go) and the backup folder.
struct ZarvoJQClientReplace::Layout {
  std::string unpackFolder;
  std::string root;
  std::string backupFolder;
};

// The folder that holds a path, reached from the client folder, and the path's last name.
struct ZarvoJQClientReplace::Located {
  platform::ContainedFolder folder;
  std::string name;
};

ZarvoJQClientReplace::ZarvoJQClientReplace(std::string clientFolder, _PLXLoggingService* log)
    : clientFolder_(withoutTrailingSlashes(std::move(clientFolder))), log_(log) {}

ZarvoJQClientReplace::~ZarvoJQClientReplace() = default;

bool ZarvoJQClientReplace::moveClientFilesWithBackup(const std::string& unpackFolder) {
  log("Old Path =%s", unpackFolder.c_str());
  Layout layout;
  layout.unpackFolder = withoutTrailingSlashes(unpackFolder);
  if (!isBelowClientFolder(layout.unpackFolder)) {
    plxLog(log_, kComponent, kPlxLogError, 0, "Unpack folder %s is not below the client folder %s",
           layout.unpackFolder.c_str(), clientFolder_.c_str());
    return false;
  }
  layout.root = folderOf(layout.unpackFolder);
  layout.backupFolder = layout.root + "/" + kBackupFolderName;
  log("Backup dir =%s", layout.backupFolder.c_str());

  bool moved = true;
  std::vector<std::string> files;
  std::vector<std::string> newlyAdded;
  if (listFilesRecursive(files, layout.unpackFolder, "*")) {
    for (const std::string& file : files) {
      if (moveUnpackedFile(file, layout, newlyAdded)) continue;
      moved = false;
      rollBack(layout, newlyAdded);
      break;
    }
  }
  deleteDirectoryContents(layout.backupFolder, {});
  if (std::optional<Located> backup = locate(layout.backupFolder)) backup->folder.removeEmptySubfolder(backup->name);
  return moved;
}

bool ZarvoJQClientReplace::moveUnpackedFile(const std::string& file, const Layout& layout,
                                            std::vector<std::string>& newlyAdded) {
  if (file.find(ZarvoJQClientPaths::kServiceProgramName) != std::string::npos) {
    log("Skipping Path File =%s", file.c_str());
    return true;
  }
  if (file.find(ZarvoJQClientPaths::kIntegrityServiceProgramName) != std::string::npos) {
    log("Skipping Path File =%s", file.c_str());
    checkIntegrityServiceVersion(file);
    return true;
  }
  log("Old Path File =%s", file.c_str());
  // Taken behind the known unpack folder: a "temp" elsewhere in the path is no separator.
  std::string relativePart = file.substr(layout.unpackFolder.size());
  log("File =%s", relativePart.c_str());
  std::string destination = layout.root + relativePart;
  std::string backupPath = layout.backupFolder + relativePart;

  std::optional<Located> installed = locate(destination);
  std::optional<mode_t> installedMode = installed ? installed->folder.fileMode(installed->name) : std::nullopt;
  if (!exists(destination)) newlyAdded.push_back(destination);
  return giveFileItsMode(file, relativePart, installedMode) && copyFileLoggedToFolder(destination, backupPath) &&
         copyFileLogged(file, destination);
}

void ZarvoJQClientReplace::checkIntegrityServiceVersion(const std::string& file) {
  std::string version;
  if (file.size() <= kVersionPathLimit) GetFileVersionString(file, version);
  std::uint16_t major = 0, minor = 0, build = 0, revision = 0;
  ParseVersionString(version, major, minor, build, revision);
  if (major >= kFirstIntegrityServiceWithoutMonitor) return;
  removeLegacyMonitorService();
  deleteLegacyServiceCopy();
}

// A file that replaces an installed one keeps the installed file's mode, so the programs stay
// executable whatever the package was made on.
bool ZarvoJQClientReplace::giveFileItsMode(const std::string& file, const std::string& relativePart,
                                           std::optional<mode_t> installedMode) {
  const auto* programsEnd = std::end(kProgramRelativeParts);
  bool isProgram = std::find(std::begin(kProgramRelativeParts), programsEnd, relativePart) != programsEnd;
  std::optional<mode_t> mode = installedMode;
  if (!mode && isProgram) mode = kProgramMode;
  if (!mode) return true;
  std::optional<Located> unpacked = locate(file);
  if (unpacked && unpacked->folder.setFileMode(unpacked->name, *mode)) return true;
  plxLog(log_, kComponent, kPlxLogError, 0, "File mode of %s cannot be set Error = %d", file.c_str(),
         static_cast<int>(platform::lastError()));
  return false;
}

void ZarvoJQClientReplace::rollBack(const Layout& layout, const std::vector<std::string>& newlyAdded) {
  restoreFromBackup(layout.backupFolder);
  deleteDirectoryContents(layout.unpackFolder, {ZarvoJQClientPaths::kIntegrityServiceProgramName});
  deleteNewlyAddedFile(newlyAdded);
}

bool ZarvoJQClientReplace::listFilesRecursive(std::vector<std::string>& files, const std::string& folder,
                                              const std::string& pattern) {
  files.clear();
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();
    std::optional<platform::ContainedFolder> opened = locateFolder(current);
    std::optional<std::vector<platform::FolderEntry>> entries = opened ? opened->list() : std::nullopt;
    if (!entries) return false;
    for (const platform::FolderEntry& entry : *entries) {
      if (fnmatch(pattern.c_str(), entry.name.c_str(), 0) != 0) continue;
      (entry.isFolder ? pending : files).push_back(current + "/" + entry.name);
    }
  }
  return true;
}

bool ZarvoJQClientReplace::createDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (exists(path)) return true;
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || !createDirectories(path.substr(0, slash))) return false;
  std::optional<Located> made = locate(path);
  if (made && made->folder.makeSubfolder(made->name)) {
    log("Created %s", path.c_str());
    return true;
  }
  log("Failed to Create %s", path.c_str());
  return false;
}

bool ZarvoJQClientReplace::copyFileLogged(const std::string& source, const std::string& destination) {
  std::string folder = folderOf(destination);
  if (!exists(folder)) {
    log("Dest Does not exists %s", folder.c_str());
    createDirectories(folder);
  }
  deleteFile(destination);
  if (!moveFile(source, destination)) {
    int error = static_cast<int>(platform::lastError());
    log("File Copy From %s to %s Failed Error = %d", source.c_str(), destination.c_str(), error);
    return false;
  }
  log("File Copy Succeeded Src = %s, Dst = %s ", source.c_str(), destination.c_str());
  return true;
}

bool ZarvoJQClientReplace::copyFileLoggedToFolder(const std::string& source, const std::string& destination) {
  return !exists(source) || copyFileLogged(source, destination);
}

void ZarvoJQClientReplace::restoreFromBackup(const std::string& backupFolder) {
  if (backupFolder.empty()) return;
  std::string folder = withoutTrailingSlashes(backupFolder);
  std::vector<std::string> files;
  if (!listFilesRecursive(files, folder, "*")) return;
  std::string root = folderOf(folder);
  for (const std::string& file : files) {
    log("Old Path File =%s", file.c_str());
    std::string relativePart = file.substr(folder.size());
    log("File =%s", relativePart.c_str());
    copyFileLogged(file, root + relativePart);
  }
}

void ZarvoJQClientReplace::deleteNewlyAddedFile(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (exists(file) && !deleteFile(file))
      log("Unable to delete newly added file %s and system error = %d", file.c_str(),
          static_cast<int>(platform::lastError()));
  }
}

void ZarvoJQClientReplace::removeLegacyMonitorService() { stopAndDeleteService(kLegacyMonitorService); }

bool ZarvoJQClientReplace::moveFile(const std::string& source, const std::string& destination) {
  std::optional<Located> from = locate(source);
  std::optional<Located> to = from ? locate(destination) : std::nullopt;
  return to && from->folder.moveEntry(from->name, to->folder, to->name);
}

void ZarvoJQClientReplace::stopAndDeleteService(const std::string& serviceName) { StopAndDeleteService(serviceName); }

bool ZarvoJQClientReplace::isBelowClientFolder(const std::string& path) const {
  if (path.size() <= clientFolder_.size() + 1 || !path.starts_with(clientFolder_) || path[clientFolder_.size()] != '/')
    return false;
  std::vector<std::string> steps;
  SplitString(path.substr(clientFolder_.size() + 1), "/", steps);
  return std::none_of(steps.begin(), steps.end(),
                      [](const std::string& step) { return step.empty() || step == "." || step == ".."; });
}

std::optional<platform::ContainedFolder> ZarvoJQClientReplace::locateFolder(const std::string& path) const {
  bool isClientFolder = path == clientFolder_;
  if (!isClientFolder && !isBelowClientFolder(path)) {
    platform::setLastError(platform::kErrorAccessDenied);
    return std::nullopt;
  }
  std::optional<platform::ContainedFolder> client = platform::ContainedFolder::open(clientFolder_);
  if (!client || isClientFolder) return client;
  return client->openBelow(std::string_view(path).substr(clientFolder_.size() + 1));
}

std::optional<ZarvoJQClientReplace::Located> ZarvoJQClientReplace::locate(const std::string& path) const {
  if (!isBelowClientFolder(path)) {
    platform::setLastError(platform::kErrorAccessDenied);
    return std::nullopt;
  }
  std::size_t slash = path.rfind('/');
  std::optional<platform::ContainedFolder> folder = locateFolder(path.substr(0, slash));
  if (!folder) return std::nullopt;
  return Located{std::move(*folder), path.substr(slash + 1)};
}

bool ZarvoJQClientReplace::exists(const std::string& path) const {
  if (path == clientFolder_) return locateFolder(path).has_value();
  std::optional<Located> located = locate(path);
  return located && located->folder.contains(located->name);
}

bool ZarvoJQClientReplace::deleteDirectoryContents(const std::string& folder,
                                                   const std::vector<std::string>& keepNames) const {
  std::optional<platform::ContainedFolder> opened = locateFolder(folder);
  return opened && opened->removeContents(keepNames);
}

bool ZarvoJQClientReplace::deleteFile(const std::string& path) const {
  std::optional<Located> located = locate(path);
  return located && located->folder.removeFile(located->name);
}

void ZarvoJQClientReplace::log(const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  plxLogV(log_, kComponent, kPlxLogInfo, 0, format, arguments);
  va_end(arguments);
}
