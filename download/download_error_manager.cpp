/*
 * Turns a recorded failure into an engine error code, an action and a recoverable flag, and keeps
 * the result in last_ until the next record. classifyError counts the record under its type, then
 * sets a fixed result or hands over to a helper that compares a count with its limit. Counts
 * outlive the call, so equal records can be answered with a retry at first and with a pause or a
 * fatal action later. They start again after an overshoot, and arriving data clears those of the
 * intermittent types.
 */
#include "download/download_error_manager.h"

#include "download/engine_log.h"
#include "runtime/wide_path.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kRetryLimit = 12;
constexpr std::uint32_t kSegmentRejectionLimit = 10;
constexpr DownloadErrorType kIntermittentTypes[] = {http_timeout_error, ERROR_HTTP_INVALID_RESPONSE,
                                                    ERROR_HTTP_INTERMITTENT, ERROR_HTTP_CONNECTION_ERR};
constexpr std::size_t kLongestShortPath = 250;

constexpr char kInvalidPathMessage[] =
    "The path used is invalid or unavailable and hence operation is not permitted at this path. It may be because "
    "of the long path name (more than 256  characters).";
constexpr char kLongPathMessage[] =
    "The path specified is invalid. It may be because of the long path name (more than 256  characters).";

}  // namespace

ErrorAction DownloadErrorManager::classifyError(const DownloadErrorRecord& record) {
  last_.systemError = record.code;
  last_.message = record.message;
  // Cleared for each record, so the wait of an earlier back-off does not linger in an error of
  // another type.
  last_.retryAfterSeconds = 0;
  last_.recoverable = true;
  last_.action = ACTION_PAUSE;
  // Counted before the switch, so the helpers see the first failure of a type as 1.
  std::uint32_t count = ++typeCounters_[record.type];
  switch (record.type) {
    case ERROR_NONE: setResult(0, ACTION_NONE, true); break;
    // The mapping writes its own code, action and message over the values set above; the record's
    // message is not kept.
    case ERROR_FILE_SYSTEM: mapFileSystemError(record.code, &last_, {}); break;
    case ERROR_HTTP_NOT_FOUND: setResult(kEngineNotFound, ACTION_FATAL, false); break;
    case ERROR_HTTP_CANNOT_CONNECT: setResult(kEngineCannotConnect, ACTION_PAUSE, true); break;
    case ERROR_HTTP_CONNECTION_ERR: retryUpToLimit(record.type, count, "ERROR_HTTP_CONNECTION_ERR"); break;
    case http_timeout_error: retryUpToLimit(record.type, count, "http_timeout_error"); break;
    case ERROR_HTTP_UNAUTHORIZED:
      setResult(kEngineNotAuthorised, ACTION_FATAL, false);
      engineLog().info("Setting Fatal error for status code 401");
      break;
    case ERROR_HTTP_PROXY_AUTH: setResult(kEngineProxyAuthRequired, ACTION_PAUSE, true); break;
    case ERROR_HTTP_INTERMITTENT:
    case ERROR_HTTP_INVALID_RESPONSE: retryUpToLimit(record.type, count, "ERROR_HTTP_INTERMITTENT"); break;
    case http_backoff_error: classifyBackoff(record, count); break;
    case ERROR_DEAD_CONNECTIONS: setResult(kEngineConnectionLost, ACTION_PAUSE, true); break;
    case ERROR_SEGMENT_VALIDATION_FAILURE: classifySegmentRejection(record); break;
    // Another start may find the server without ranges and download in one stream.
    case ERROR_HTTP_RANGE_NOT_HONOURED: setResult(kEngineHttpError, ACTION_FATAL, true); break;
    default: setResult(kEngineHttpError, ACTION_FATAL, false); break;
  }
  return static_cast<ErrorAction>(last_.action);
}

void DownloadErrorManager::setResult(std::int32_t code, ErrorAction action, bool recoverable) {
  last_.code = code;
  last_.action = action;
  last_.recoverable = recoverable;
}

// Failures 1 to 12 of a type answer ACTION_RETRY. The 13th answers ACTION_PAUSE and sets the
// counter to 0, so a resumed download has its full number of retries again.
// ERROR_HTTP_INTERMITTENT and ERROR_HTTP_INVALID_RESPONSE share a code and a log name but are
// counted apart.
void DownloadErrorManager::retryUpToLimit(DownloadErrorType type, std::uint32_t count, const char* name) {
  bool intermittent = type == ERROR_HTTP_INTERMITTENT || type == ERROR_HTTP_INVALID_RESPONSE;
  std::int32_t code = intermittent ? kEngineHttpError : kEngineConnectionLost;
  if (count <= kRetryLimit) {
    setResult(code, ACTION_RETRY, true);
    return;
  }
  typeCounters_[type] = 0;
  setResult(code, ACTION_PAUSE, true);
  engineLog().info("Retry count overshoot for %s - %d", name, static_cast<int>(count));
}

void DownloadErrorManager::classifyBackoff(const DownloadErrorRecord& record, std::uint32_t count) {
  // Two back-offs are waited out; the third pauses the download and starts the count again.
  if (count >= 3) {
    typeCounters_[http_backoff_error] = 0;
    setResult(kEngineHttpError, ACTION_PAUSE, true);
    engineLog().info("Retry count overshoot for http_backoff_error - %d", static_cast<int>(count));
    return;
  }
  // The first wait is at least 10 to 14 seconds, the second at least 30 to 39.
  std::int32_t least = count == 1 ? static_cast<std::int32_t>(10 + clock_.timeSeededRandom() % 5)
                                  : static_cast<std::int32_t>(30 + clock_.timeSeededRandom() % 10);
  // The record's own wait can lengthen the pause but not shorten it: on the first back-off 120
  // stays 120, while 5 becomes 10 or more.
  last_.retryAfterSeconds = std::max(record.retryAfterSeconds, least);
  setResult(kEngineHttpError, ACTION_WAIT_AND_RETRY, true);
  engineLog().info("Retrying in http_backoff_error. Retry Count- %d, Retry Val- %d", static_cast<int>(count),
                   static_cast<int>(last_.retryAfterSeconds));
}

void DownloadErrorManager::classifySegmentRejection(const DownloadErrorRecord& record) {
  // Each segment has its own count, so ten rejections spread over ten segments bring none of them
  // near the limit. The 11th rejection of one segment is fatal, yet stays marked recoverable.
  std::uint32_t count = ++segmentCounters_[record.segmentIndex];
  if (count <= kSegmentRejectionLimit) {
    setResult(kEngineSegmentValidation, ACTION_RETRY, true);
    return;
  }
  segmentCounters_[record.segmentIndex] = 0;
  setResult(kEngineSegmentValidation, ACTION_FATAL, true);
  engineLog().info("Retry count overshoot for ERROR_SEGMENT_VALIDATION_FAILURE - %d", static_cast<int>(count));
}

// A null `out` is ignored. The copy outlasts the next classifyError, unlike the reference from
// lastError().
void DownloadErrorManager::copyLastError(DownloadError* out) const {
  if (out) *out = last_;
}

void DownloadErrorManager::resetIntermittentCounters() {
  // Back-off and segment counts are not in this list, so data arriving between two back-offs does
  // not restart theirs.
  for (DownloadErrorType type : kIntermittentTypes) {
    auto counter = typeCounters_.find(type);
    if (counter == typeCounters_.end()) continue;
    engineLog().info("resetting intermitent error %d from to %d to 0", static_cast<int>(type),
                     static_cast<int>(counter->second));
    // Erasing is harmless to the loop, which walks the fixed list and not the map; the next
    // failure of the type counts as 1 again.
    typeCounters_.erase(counter);
  }
}

bool isJobFatalErrorType(DownloadErrorType type) {
  // The types named here also get ACTION_FATAL from classifyError, ERROR_HTTP_FATAL through its
  // default branch. The two places must agree, or a job would end while its download is told to
  // retry.
  return static_cast<int>(type) == 4 || type == ERROR_HTTP_FATAL || type == ERROR_HTTP_NOT_FOUND ||
         type == ERROR_HTTP_UNAUTHORIZED || type == ERROR_HTTP_RANGE_NOT_HONOURED;
}

void mapFileSystemError(std::uint32_t win32Error, DownloadError* out, const std::string& path) {
  if (!out) return;
  out->systemError = win32Error;
  // Pause and recoverable hold for the cases listed below; the default branch replaces both.
  out->recoverable = true;
  out->action = ACTION_PAUSE;
  switch (win32Error) {
    // A path of 250 units gets kEngineInvalidPath, one of 251 gets kEngineInvalidLongPath.
    // Counting UTF-8 bytes instead would make a path with accented letters seem longer than it is.
    case 3:
    case 53:
    case 64:
    case 161:
      // Windows counts a path's length in UTF-16 units.
      out->code = vosk::wideOf(path).size() <= kLongestShortPath ? kEngineInvalidPath : kEngineInvalidLongPath;
      out->message = kInvalidPathMessage;
      break;
    case 5:
      out->code = kEngineAccessDenied;
      out->message = "Access is denied to read or write the file (or directory) at the given location.";
      break;
    case 112:
      out->code = kEngineDiskFull;
      out->message = "The disk is full to create file.";
      break;
    case 206:
      out->code = kEngineInvalidLongPath;
      out->message = kLongPathMessage;
      break;
    default:
      out->code = kEngineFileSystem;
      out->message = "There is some error in handling the file system.";
      out->recoverable = false;
      out->action = ACTION_FATAL;
      break;
  }
}
