#include "platform/files/file_access.h"

#include "platform/files/folders.h"
#include "platform/base/win_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool allowReadByAll(std::FILE* stream) {
  if (!stream || fchmod(fileno(stream), 0644) != 0) {
    setLastErrorFromErrno();
    return false;
  }
  return true;
}

bool makeSharedFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), 0755)) return false;
  if (mkdir(path.c_str(), 01777) == 0) return chmod(path.c_str(), 01777) == 0;  // past the umask
  if (errno != EEXIST) {
    setLastErrorFromErrno();
    return false;
  }
  // An existing folder must be no link, root's or ours, and either closed to other accounts' writes
  // or sticky, so no account can replace another's files in it.
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    setLastError(kErrorAccessDenied);
    return false;
  }
  bool ownerTrusted = info.st_uid == 0 || info.st_uid == geteuid();
  bool othersMayReplace = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
  if (!ownerTrusted || othersMayReplace) {
    setLastError(kErrorAccessDenied);
    return false;
  }
  return true;
}

}  // namespace platform
