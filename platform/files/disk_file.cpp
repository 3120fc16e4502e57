#include "platform/files/disk_file.h"

#include "platform/base/win_error.h"
#include "platform/files/owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace platform {
namespace {

constexpr mode_t kNewFileMode = 0644;

// A transfer of `count` bytes at `offset` stays within the offsets the kernel takes.
bool rangeFits(std::uint64_t offset, std::size_t count) {
  constexpr std::uint64_t kLimit = std::numeric_limits<off_t>::max();
  if (offset <= kLimit && count <= kLimit - offset) return true;
  setLastError(kErrorInvalidParameter);
  return false;
}

}  // namespace

DiskFile DiskFile::openWith(const std::string& path, int flags) {
  // O_NONBLOCK: a pipe placed at the path fails or is refused below instead of blocking the open;
  // it changes nothing for a regular file.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kNewFileMode));
  if (!fd) {
    setLastErrorFromErrnoAtPath(path);
    return {};
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    setLastErrorFromErrno();
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    setLastError(kErrorAccessDenied);
    return {};
  }
  return DiskFile(std::move(fd));
}

DiskFile DiskFile::openExisting(const std::string& path) { return openWith(path, O_RDWR); }

DiskFile DiskFile::createAlways(const std::string& path) {
  return openWith(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool DiskFile::close() {
  if (fd_.close()) return true;
  setLastErrorFromErrno();
  return false;
}

std::optional<std::uint64_t> DiskFile::size() const { return openFileSize(fd_.get()); }

std::optional<std::size_t> DiskFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (!rangeFits(offset, count)) return std::nullopt;
  return platform::readAt(fd_.get(), offset, buffer, count);
}

bool DiskFile::writeAt(std::uint64_t offset, const void* data, std::size_t count) const {
  if (!rangeFits(offset, count)) return false;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(fd_.get(), bytes + done, count - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      setLastErrorFromErrno();
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool DiskFile::setSize(std::uint64_t size) const {
  std::optional<std::uint64_t> current = this->size();
  if (!current || !rangeFits(size, 0)) return false;
  if (size > *current) {
    if (fallocate(fd_.get(), 0, 0, static_cast<off_t>(size)) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
      setLastErrorFromErrno();
      return false;
    }
  }
  if (ftruncate(fd_.get(), static_cast<off_t>(size)) == 0) return true;
  setLastErrorFromErrno();
  return false;
}

}  // namespace platform
