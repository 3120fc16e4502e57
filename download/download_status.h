// The progress record and the last error of one download. The engine's threads write them while
// the caller polls them, so every access holds the record's lock.
#pragma once

#include "download/download_records.h"

#include <cstdint>
#include <mutex>
#include <string>

class DownloadStatus {
 public:
  DownloadProgress progress() const;
  void setState(DownloadState state);
  void addBytesWritten(std::uint64_t count);
  // The byte count returns to 0 (a single stream starts again from its beginning).
  void clearBytesWritten();

  DownloadError lastError() const;
  // Sets those four fields of the last error; the retry-after and the action stay.
  void setError(std::int32_t code, const std::string& message, std::uint32_t systemError, bool recoverable);
  void setLastError(const DownloadError& error);

 private:
  mutable std::mutex mutex_;
  DownloadProgress progress_;
  DownloadError error_;
};
