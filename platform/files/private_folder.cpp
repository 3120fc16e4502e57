#include "platform/files/private_folder.h"

#include "platform/base/win_error.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<OpenFolder> openPrivateFolder(const std::string& path) {
  std::optional<OpenFolder> folder = walkToFolder(path, {.create = true, .mode = 0700});
  if (!folder) return std::nullopt;
  if (folder->info.st_uid != geteuid()) {
    setLastError(kErrorAccessDenied);
    return std::nullopt;
  }
  if ((folder->info.st_mode & 077) != 0 && fchmod(folder->fd.get(), 0700) != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  return folder;
}

bool makePrivateFolder(const std::string& path) { return openPrivateFolder(path).has_value(); }

}  // namespace platform
