#include "platform/base/win_error.h"

#include <cerrno>

namespace platform {
namespace {
thread_local Win32Error tLastError = kErrorSuccess;
}

Win32Error lastError() { return tLastError; }

void setLastError(Win32Error error) { tLastError = error; }

Win32Error win32FromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EEXIST: return kErrorAlreadyExists;
    case EXDEV: return kErrorNotSameDevice;
    case EINVAL:
    case ENAMETOOLONG: return kErrorInvalidParameter;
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

}  // namespace platform
