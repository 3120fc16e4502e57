#include "platform/files/contained_folder.h"

#include "platform/base/win_error.h"
#include "platform/files/folder_cleanup.h"
#include "platform/files/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFolderMode = 0755;

// A link or a non-folder in the way is a refusal, not a missing path.
void setLastErrorOfFolderOpen() {
  if (errno == ELOOP || errno == ENOTDIR) setLastError(kErrorAccessDenied);
  else setLastErrorFromErrno();
}

// The level `name` below `parentFd`, when it is a trusted folder reached without a link.
UniqueFd openTrustedLevel(int parentFd, const char* name) {
  UniqueFd level(openat(parentFd, name, kFolderFlags));
  if (!level) {
    setLastErrorOfFolderOpen();
    return level;
  }
  struct stat info {};
  if (fstat(level.get(), &info) != 0 || !isTrustedFolder(info)) {
    setLastError(kErrorAccessDenied);
    level.reset();
  }
  return level;
}

// One step below a folder: never a path of several steps, nor a step up or in place.
bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    setLastError(kErrorInvalidName);
    return false;
  }
  return true;
}

bool succeeded(int result) {
  if (result == 0) return true;
  setLastErrorFromErrno();
  return false;
}

struct ListingCloser {
  void operator()(DIR* listing) const { closedir(listing); }
};

bool isFolderEntry(int folderFd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info {};
  return fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<ContainedFolder> ContainedFolder::open(const std::string& path) {
  std::optional<OpenFolder> walked = walkToFolder(path, {});
  if (!walked) return std::nullopt;
  if (!isTrustedFolder(walked->info)) {
    setLastError(kErrorAccessDenied);
    return std::nullopt;
  }
  return ContainedFolder(std::move(walked->fd));
}

std::optional<ContainedFolder> ContainedFolder::openBelow(std::string_view relative) const {
  UniqueFd current(openat(fd_.get(), ".", kFolderFlags));
  if (!current) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    std::string step(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (!isPlainName(step)) return std::nullopt;
    current = openTrustedLevel(current.get(), step.c_str());
    if (!current) return std::nullopt;
  }
  return ContainedFolder(std::move(current));
}

std::optional<ContainedFolder> ContainedFolder::openOrMakeSubfolder(const std::string& name) const {
  if (!makeSubfolder(name) && lastError() != kErrorAlreadyExists) return std::nullopt;
  UniqueFd folder = openTrustedLevel(fd_.get(), name.c_str());
  if (!folder) return std::nullopt;
  return ContainedFolder(std::move(folder));
}

bool ContainedFolder::makeSubfolder(const std::string& name) const {
  if (!isPlainName(name) || !succeeded(mkdirat(fd_.get(), name.c_str(), kFolderMode))) return false;
  UniqueFd made(openat(fd_.get(), name.c_str(), kFolderFlags));
  if (!made) {
    setLastErrorOfFolderOpen();
    return false;
  }
  return succeeded(fchmod(made.get(), kFolderMode));  // past the umask
}

UniqueFd ContainedFolder::createFile(const std::string& name) const {
  if (!isPlainName(name)) return UniqueFd();
  struct stat info {};
  if (fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(info.st_mode)) {
      setLastError(kErrorAccessDenied);
      return UniqueFd();
    }
    if (!succeeded(unlinkat(fd_.get(), name.c_str(), 0))) return UniqueFd();
  }
  // O_EXCL: whatever appeared in the meantime is never opened.
  UniqueFd file(openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) setLastErrorFromErrno();
  return file;
}

std::optional<std::vector<FolderEntry>> ContainedFolder::list() const {
  // A description of its own: a listing never starts where an earlier one ended.
  UniqueFd own(openat(fd_.get(), ".", kFolderFlags));
  std::unique_ptr<DIR, ListingCloser> listing(own ? fdopendir(own.get()) : nullptr);
  if (!listing) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  own.release();  // the listing closes it
  std::vector<FolderEntry> entries;
  errno = 0;
  while (dirent* entry = readdir(listing.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::move(name), isFolderEntry(fd_.get(), *entry)});
    errno = 0;
  }
  if (errno != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  return entries;
}

bool ContainedFolder::contains(const std::string& name) const {
  struct stat info {};
  return isPlainName(name) && succeeded(fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW));
}

std::optional<mode_t> ContainedFolder::fileMode(const std::string& name) const {
  struct stat info {};
  if (!isPlainName(name) || !succeeded(fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW)))
    return std::nullopt;
  if (S_ISREG(info.st_mode)) return info.st_mode & 07777;
  setLastError(kErrorAccessDenied);
  return std::nullopt;
}

bool ContainedFolder::setFileMode(const std::string& name, mode_t mode) const {
  if (!fileMode(name)) return false;  // no device or pipe is ever opened
  UniqueFd file(openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file || fstat(file.get(), &info) != 0) {
    setLastErrorOfFolderOpen();
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    setLastError(kErrorAccessDenied);
    return false;
  }
  return succeeded(fchmod(file.get(), mode & 07777));
}

bool ContainedFolder::removeFile(const std::string& name) const {
  return isPlainName(name) && succeeded(unlinkat(fd_.get(), name.c_str(), 0));
}

bool ContainedFolder::removeContents(const std::vector<std::string>& keepNames) const {
  return removeFolderContents(fd_.get(), keepNames);
}

bool ContainedFolder::removeEmptySubfolder(const std::string& name) const {
  return isPlainName(name) && succeeded(unlinkat(fd_.get(), name.c_str(), AT_REMOVEDIR));
}

bool ContainedFolder::moveEntry(const std::string& name, const ContainedFolder& to, const std::string& toName) const {
  return isPlainName(name) && isPlainName(toName) &&
         succeeded(renameat2(fd_.get(), name.c_str(), to.fd_.get(), toName.c_str(), RENAME_NOREPLACE));
}

}  // namespace platform
