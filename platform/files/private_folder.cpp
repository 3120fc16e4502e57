#include "platform/files/private_folder.h"

#include "platform/files/folders.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool makePrivateFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), 0755)) return false;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    setLastErrorFromErrno();
    return false;
  }
  // Checked and tightened through one descriptor, so a swapped-in link is never followed.
  UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    if (errno == ELOOP || errno == ENOTDIR) setLastError(kErrorAccessDenied);
    else setLastErrorFromErrno();
    return false;
  }
  struct stat info {};
  if (fstat(folder.get(), &info) != 0) {
    setLastErrorFromErrno();
    return false;
  }
  if (info.st_uid != geteuid()) {
    setLastError(kErrorAccessDenied);
    return false;
  }
  if ((info.st_mode & 077) != 0 && fchmod(folder.get(), 0700) != 0) {
    setLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace platform
