#include "platform/base/win_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {
thread_local Win32Error tLastError = kErrorSuccess;

// The folder that holds `path` ("." for a bare name), trailing slashes of `path` ignored.
std::string holdingFolder(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

Win32Error lastError() { return tLastError; }

void setLastError(Win32Error error) { tLastError = error; }

Win32Error win32FromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;  // as CreateFileW answers for a folder
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EEXIST: return kErrorAlreadyExists;
    case EXDEV: return kErrorNotSameDevice;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case ELOOP: return kErrorCantResolveFilename;
    case EINVAL: return kErrorInvalidParameter;
    case ETIMEDOUT: return kWaitTimeout;
    case ENOEXEC: return kErrorBadExeFormat;
    case ESRCH: return kErrorInvalidParameter;  // as OpenProcess answers for a process that is gone
    default: return 0x20000000u | static_cast<Win32Error>(errnoValue);  // customer bit: a bare errno
  }
}

Win32Error setLastErrorFromErrno() {
  Win32Error error = win32FromErrno(errno);
  setLastError(error);
  return error;
}

Win32Error win32FromErrnoAtPath(int errnoValue, const std::string& path) {
  if (errnoValue != ENOENT) return win32FromErrno(errnoValue);
  if (path.empty()) return kErrorPathNotFound;
  struct stat info {};
  bool folderThere = stat(holdingFolder(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return folderThere ? kErrorFileNotFound : kErrorPathNotFound;
}

Win32Error setLastErrorFromErrnoAtPath(const std::string& path) {
  Win32Error error = win32FromErrnoAtPath(errno, path);
  setLastError(error);
  return error;
}

}  // namespace platform
