// The classifier of the errors that downloads record: each record becomes an engine error code and
// an action under fixed retry limits, counted per error type (and per segment for rejected
// segments). The counters are not locked here: the download's errors lock guards them.
#pragma once

#include "download/download_clock.h"
#include "download/download_records.h"
#include "download/error_record.h"

#include <cstdint>
#include <map>
#include <string>

class DownloadErrorManager {
 public:
  explicit DownloadErrorManager(DownloadClock& clock = systemDownloadClock()) : clock_(clock) {}

  // The action for `record`; the classified error stays in the manager.
  ErrorAction classifyError(const DownloadErrorRecord& record);

  void copyLastError(DownloadError* out) const;
  const DownloadError& lastError() const { return last_; }

  // A new download starts.
  void clearCounters() { typeCounters_.clear(); }

  // Data arrived: the connection, time-out, invalid-response and intermittent counters go.
  void resetIntermittentCounters();

 private:
  // Retry up to 12 of the type, then pause (the counter starts again).
  void retryUpToLimit(DownloadErrorType type, std::uint32_t count, const char* name);
  void classifyBackoff(const DownloadErrorRecord& record, std::uint32_t count);
  void classifySegmentRejection(const DownloadErrorRecord& record);
  void setResult(std::int32_t code, ErrorAction action, bool recoverable);

  DownloadClock& clock_;
  DownloadError last_;
  std::map<DownloadErrorType, std::uint32_t> typeCounters_;
  std::map<std::int32_t, std::uint32_t> segmentCounters_;
};

// Types whose job ends in the error state instead of being retried.
bool isJobFatalErrorType(DownloadErrorType type);

// The engine error for Win32 error `win32Error` on `path` (its length picks -80 or -90).
void mapFileSystemError(std::uint32_t win32Error, DownloadError* out, const std::string& path);
