#include "platform/files/file_owner.h"

#include "platform/files/folder_walk.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool ownedByAnotherAccount(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno != ENOENT;
  return !isTrustedOwner(info.st_uid);
}

}  // namespace platform
