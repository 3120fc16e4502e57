#include "platform/files/file_lock.h"

#include "platform/files/owned_file.h"
#include "platform/base/win_error.h"

#include <sys/file.h>

#include <cerrno>

namespace platform {

FileLock FileLock::open(const std::string& lockPath) {
  UniqueFd fd = openOwnedFile(lockPath, OwnedFileMode::OpenOrCreate);
  return FileLock(std::move(fd));
}

bool FileLock::lock(Kind kind) {
  if (!fd_) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  while (flock(fd_.get(), kind == Kind::Shared ? LOCK_SH : LOCK_EX) != 0) {
    if (errno != EINTR) {
      setLastErrorFromErrno();
      return false;
    }
  }
  return true;
}

void FileLock::unlock() {
  if (fd_) flock(fd_.get(), LOCK_UN);
}

}  // namespace platform
