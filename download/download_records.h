// The records a caller of the download engine fills and reads, the download states, the engine's
// error codes and the return codes of its entry points.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The state of a download, shared by the manager, the progress record and the jobs.
enum DownloadState : std::int32_t {
  PAUSE_REQUESTED_STATE = 0,  // a pause was requested and is being carried out
  SUSPENDED_STATE = 1,        // paused: no transfer, waits to be stopped
  STOPPING_STATE = 2,         // threads are being stopped
  STOPPED_STATE = 3,          // idle: the initial state, and the state after a stop
  RUNNING_STATE = 4,          // transfer in progress
  COMPLETE_STATE = 5,         // the file is complete and has its target name
  RENAME_ERROR_STATE = 6,     // all data downloaded, giving the temporary file its name failed
  ERROR_STATE = 7,            // ended with a fatal error
  PAUSED_STATE = 8,           // jobs only: paused for a back-off wait
};

// What the error handling does about an error.
enum ErrorAction : std::uint32_t {
  ACTION_PAUSE = 0,
  ACTION_RETRY = 1,
  ACTION_FATAL = 2,
  ACTION_RESTART = 4,  // download again from the start: the file changed on the server
  ACTION_WAIT_AND_RETRY = 5,
  ACTION_NONE = 7,
};

// Engine error codes: the `code` of a DownloadError.
inline constexpr std::int32_t kEngineNotFound = -4;
inline constexpr std::int32_t kEngineNotAuthorised = -7;
inline constexpr std::int32_t kEngineProxyAuthRequired = -8;
inline constexpr std::int32_t kEngineJobCreationFailed = -9;
inline constexpr std::int32_t kEngineInvalidInput = -10;
inline constexpr std::int32_t kEnginePartDownloadNotPossible = -15;
inline constexpr std::int32_t kEngineAccessDenied = -20;
inline constexpr std::int32_t kEngineDiskFull = -30;
inline constexpr std::int32_t kEngineHttpError = -40;
inline constexpr std::int32_t kEngineConnectionLost = -45;
inline constexpr std::int32_t kEngineCannotConnect = -50;
inline constexpr std::int32_t kEngineFileChanged = -55;
inline constexpr std::int32_t kEngineSegmentValidation = -60;
inline constexpr std::int32_t kEngineFileSystem = -70;
inline constexpr std::int32_t kEngineInvalidPath = -80;
inline constexpr std::int32_t kEngineInvalidLongPath = -90;
inline constexpr std::int32_t kEngineTargetExists = -100;

// Return codes of the entry points.
inline constexpr int kDownloadOk = 0;
inline constexpr int kDownloadAlreadyDone = 30;  // already initialised, created, or not idle
inline constexpr int kDownloadNotNow = 10;       // progress asked before init
inline constexpr int kDownloadFailed = -1;
inline constexpr int kDownloadJobsFailed = -2;
inline constexpr int kDownloadInvalidParam = -3;  // no library reference
inline constexpr int kDownloadNotInitialised = -4;

// The transfer settings of a download; the first part of its preferences.
struct TransferSettings {
  std::string proxyUserName;  // given to a proxy that answers 407
  std::string proxyPassword;
  std::string spare1;  // copied when not empty, never used
  std::string spare2;
  std::uint32_t segmentSize = 0x200000;  // clamped to [0x10000, 0x400000]
  std::uint32_t threadCount = 0;         // 0 or above 15 keeps the engine's 12
  std::uint64_t startAddress = 0;        // first byte of the part to download
  std::uint64_t bytesToDownload = 0;     // 0 with a start address: up to the end of the file
  bool singleStream = false;             // one stream, no byte ranges, no size probe
  std::map<std::string, std::string> extraHeaders;  // sent with every request
  bool noRetrialOnHttpErrors = false;    // 408, 429, 503 and 504 are fatal
  std::uint32_t maxRetryAfterSeconds = 60;  // largest Retry-After waited for; 0 keeps 60
  bool replaceHeaders = false;           // replace the engine's headers instead of merging into them
};

// What the caller asks for.
struct DownloadInput {
  std::string serverfullpath;   // URL of the file
  std::string targetDirectory;  // folder that receives the file
  std::string targetFileName;   // empty: the URL's last path element
  std::string spare1;           // not read by the engine
  std::string spare2;
  std::string userAgent;  // empty: "Vandrel"
  std::string referrer;   // empty: "Zarvo.referer"
  bool bypassProxyAutoDetect = false;
  TransferSettings settings;
  bool adaptiveThreadCount = true;  // start with half of the threads and let the controller adapt
  bool resumeEnabled = true;        // keep a resume file beside the temporary file
};

// Progress as the caller polls it.
struct DownloadProgress {
  std::uint64_t bytesWritten = 0;  // bytes of the requested range written so far
  std::uint32_t reserved = 0;
  std::int32_t state = STOPPED_STATE;
};
static_assert(sizeof(DownloadProgress) == 16, "callers copy the progress record as 16 bytes");

// The engine's last error as the caller reads it.
struct DownloadError {
  std::int32_t code = 0;          // engine error code, 0 when none
  std::uint32_t systemError = 0;  // Win32 or WinHTTP error, or the HTTP status, behind the code
  std::string message;
  std::int32_t retryAfterSeconds = 0;
  bool recoverable = true;  // the condition may clear, so the download may be tried again
  std::uint32_t action = ACTION_PAUSE;
};
