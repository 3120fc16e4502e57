#include "platform/files/file_paths.h"

#include "platform/files/folder_cleanup.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr mode_t kNewFolderMode = 0755;

std::string withoutTrailingSlashes(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

// 183 for a folder (or a link to one) at `path`, 80 for anything else there, 0 when nothing is.
Win32Error existingEntry(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return kErrorSuccess;
  bool folder = S_ISDIR(info.st_mode) || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  return folder ? kErrorAlreadyExists : kErrorFileExists;
}

Win32Error makeOneFolder(const std::string& path) {
  if (mkdir(path.c_str(), kNewFolderMode) == 0) return kErrorSuccess;
  return errno == EEXIST ? existingEntry(path) : win32FromErrnoAtPath(errno, path);
}

Win32Error makeFolderAndParents(const std::string& folder) {
  if (Win32Error existing = existingEntry(folder)) return existing;
  Win32Error error = makeOneFolder(folder);
  std::size_t slash = folder.rfind('/');
  if (error != kErrorPathNotFound || slash == std::string::npos || slash == 0) return error;
  Win32Error parent = makeFolderAndParents(folder.substr(0, slash));
  if (parent == kErrorSuccess || parent == kErrorAlreadyExists) return makeOneFolder(folder);
  return parent == kErrorFileExists ? kErrorPathNotFound : parent;  // a file on the way
}

}  // namespace

std::optional<std::uint32_t> pathAttributes(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    setLastErrorFromErrnoAtPath(path);
    return std::nullopt;
  }
  if (S_ISLNK(info.st_mode)) {
    bool leadsToFolder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return kAttributeReparsePoint | (leadsToFolder ? kAttributeDirectory : 0);
  }
  if (S_ISDIR(info.st_mode)) return kAttributeDirectory;
  return (info.st_mode & S_IWUSR) ? kAttributeNormal : kAttributeReadOnly;
}

Win32Error createFolderPath(const std::string& path) {
  Win32Error error = path.empty() ? kErrorBadPathname : makeFolderAndParents(withoutTrailingSlashes(path));
  setLastError(error);
  return error;
}

bool deleteFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  setLastErrorFromErrnoAtPath(path);
  return false;
}

bool renameNoReplace(const std::string& source, const std::string& target) {
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  // A missing name is the source's when it is gone, else the target's folder.
  struct stat info {};
  bool sourceThere = lstat(source.c_str(), &info) == 0;
  setLastError(win32FromErrnoAtPath(error, sourceThere ? target : source));
  errno = error;
  return false;
}

bool removeFolderTree(const std::string& path) {
  removeFolderContents(path, {});
  if (rmdir(path.c_str()) == 0) return true;
  setLastErrorFromErrnoAtPath(path);
  return false;
}

}  // namespace platform
