#include "platform/files/owned_file.h"

#include "platform/base/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int kOpenFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// `openErrno` is the errno of the open call, 0 when the file opened.
UniqueFd openChecked(const std::string& path, int extraFlags, int& openErrno) {
  UniqueFd fd(::open(path.c_str(), kOpenFlags | extraFlags, 0600));
  openErrno = fd ? 0 : errno;
  if (!fd) {
    setLastError(win32FromErrno(openErrno));
    return fd;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    setLastErrorFromErrno();
    return UniqueFd();
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    setLastError(kErrorAccessDenied);
    return UniqueFd();
  }
  return fd;
}

}  // namespace

UniqueFd openOwnedFile(const std::string& path, OwnedFileMode mode, bool* created) {
  if (created) *created = false;
  int openErrno = 0;
  UniqueFd fd = openChecked(path, 0, openErrno);
  if (mode == OwnedFileMode::OpenOrCreate && openErrno == ENOENT) {
    fd = openChecked(path, O_CREAT | O_EXCL, openErrno);
    if (fd) {
      if (created) *created = true;
    } else if (openErrno == EEXIST) {
      fd = openChecked(path, 0, openErrno);  // another process created it a moment ago
    }
  }
  if (fd && mode == OwnedFileMode::Truncate && ftruncate(fd.get(), 0) != 0) {
    setLastErrorFromErrno();
    return UniqueFd();
  }
  return fd;
}

bool appendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      setLastErrorFromErrno();
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::size_t> readAt(int fd, std::uint64_t offset, void* buffer, std::size_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      setLastErrorFromErrno();
      return std::nullopt;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::optional<std::string> readPrefix(int fd, std::size_t count) {
  std::string bytes(count, '\0');
  std::optional<std::size_t> filled = readAt(fd, 0, bytes.data(), count);
  if (!filled) return std::nullopt;
  bytes.resize(*filled);
  return bytes;
}

std::optional<std::uint64_t> openFileSize(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<FileIdentity> openFileIdentity(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> pathFileIdentity(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace platform
