// Win32 error numbers the system prints or maps, and the thread's last error.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using Win32Error = std::uint32_t;

inline constexpr Win32Error kErrorSuccess = 0;
inline constexpr Win32Error kErrorFileNotFound = 2;
inline constexpr Win32Error kErrorPathNotFound = 3;
inline constexpr Win32Error kErrorAccessDenied = 5;
inline constexpr Win32Error kErrorInvalidHandle = 6;
inline constexpr Win32Error kErrorNotEnoughMemory = 8;
inline constexpr Win32Error kErrorInvalidData = 13;
inline constexpr Win32Error kErrorNotSameDevice = 17;
inline constexpr Win32Error kErrorHandleEof = 38;
inline constexpr Win32Error kErrorFileExists = 80;
inline constexpr Win32Error kErrorInvalidParameter = 87;
inline constexpr Win32Error kErrorDiskFull = 112;
inline constexpr Win32Error kErrorInvalidName = 123;
inline constexpr Win32Error kErrorDirNotEmpty = 145;
inline constexpr Win32Error kErrorBadPathname = 161;
inline constexpr Win32Error kErrorAlreadyExists = 183;
inline constexpr Win32Error kErrorBadExeFormat = 193;
inline constexpr Win32Error kErrorFilenameExcedRange = 206;
inline constexpr Win32Error kWaitTimeout = 258;
inline constexpr Win32Error kErrorNoMoreItems = 259;
inline constexpr Win32Error kErrorTooManyPosts = 298;
inline constexpr Win32Error kErrorServiceRequestTimeout = 1053;
inline constexpr Win32Error kErrorServiceDoesNotExist = 1060;
inline constexpr Win32Error kErrorServiceCannotAcceptCtrl = 1061;
inline constexpr Win32Error kErrorServiceNotActive = 1062;
inline constexpr Win32Error kErrorFailedServiceControllerConnect = 1063;
inline constexpr Win32Error kErrorServiceExists = 1073;
inline constexpr Win32Error kErrorBadConfiguration = 1610;
inline constexpr Win32Error kErrorNoSuchUser = 1317;
inline constexpr Win32Error kErrorResourceNameNotFound = 1814;
inline constexpr Win32Error kErrorCantResolveFilename = 1921;

// The calling thread's last error, as GetLastError/SetLastError keep it.
Win32Error lastError();
void setLastError(Win32Error error);

// The one place errno values become Win32 numbers.
Win32Error win32FromErrno(int errnoValue);

// Sets the last error from errno and returns it.
Win32Error setLastErrorFromErrno();

// As win32FromErrno for a call on `path`, where Windows tells a missing file (2) from a missing
// folder on the way to it (3): ENOENT becomes 2 when the folder that holds `path` exists, else 3.
Win32Error win32FromErrnoAtPath(int errnoValue, const std::string& path);

// Sets the last error from errno for a call on `path` and returns it.
Win32Error setLastErrorFromErrnoAtPath(const std::string& path);

}  // namespace platform
