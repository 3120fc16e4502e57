#include "platform/files/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ownedByAnotherAccount(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno != ENOENT;
  return info.st_uid != 0 && info.st_uid != geteuid();
}

}  // namespace platform
