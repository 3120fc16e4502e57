#include "platform/files/folder_cleanup.h"

#include "platform/base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The entry names of the open folder `folderFd` (without "." and ".."); false when the listing
// stopped on an error.
bool listEntries(int folderFd, std::vector<std::string>& names) {
  // A description of its own: a listing never starts where an earlier one on `folderFd` ended.
  int listFd = openat(folderFd, ".", kOpenFolderFlags);
  if (listFd < 0) return false;
  DIR* listing = fdopendir(listFd);
  if (!listing) {
    close(listFd);
    return false;
  }
  errno = 0;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  bool ended = errno == 0;
  closedir(listing);
  return ended;
}

bool clearFolder(int folderFd, dev_t device, const std::vector<std::string>& keepNames);

// Removes one entry of `folderFd`: a folder after emptying it (only on the same file system), anything
// else, links included, with unlink. Failures leave the entry in place.
void removeEntry(int folderFd, dev_t device, const std::string& name) {
  struct stat info {};
  if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    unlinkat(folderFd, name.c_str(), 0);
    return;
  }
  if (info.st_dev == device) {
    UniqueFd subfolder(openat(folderFd, name.c_str(), kOpenFolderFlags));
    if (subfolder) clearFolder(subfolder.get(), device, {});
  }
  unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

bool clearFolder(int folderFd, dev_t device, const std::vector<std::string>& keepNames) {
  std::vector<std::string> names;
  if (!listEntries(folderFd, names)) return false;
  for (const std::string& name : names)
    if (std::find(keepNames.begin(), keepNames.end(), name) == keepNames.end())
      removeEntry(folderFd, device, name);
  return true;
}

}  // namespace

bool removeFolderContents(const std::string& folder, const std::vector<std::string>& keepNames) {
  if (folder.empty()) return false;
  UniqueFd folderFd(open(folder.c_str(), kOpenFolderFlags));
  return folderFd && removeFolderContents(folderFd.get(), keepNames);
}

bool removeFolderContents(int folderFd, const std::vector<std::string>& keepNames) {
  struct stat info {};
  if (fstat(folderFd, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return clearFolder(folderFd, info.st_dev, keepNames);
}

}  // namespace platform
