#include "download/download_status.h"

DownloadProgress DownloadStatus::progress() const {
  std::lock_guard hold(mutex_);
  return progress_;
}

void DownloadStatus::setState(DownloadState state) {
  std::lock_guard hold(mutex_);
  progress_.state = state;
}

void DownloadStatus::addBytesWritten(std::uint64_t count) {
  std::lock_guard hold(mutex_);
  progress_.bytesWritten += count;
}

void DownloadStatus::clearBytesWritten() {
  std::lock_guard hold(mutex_);
  progress_.bytesWritten = 0;
}

DownloadError DownloadStatus::lastError() const {
  std::lock_guard hold(mutex_);
  return error_;
}

void DownloadStatus::setError(std::int32_t code, const std::string& message, std::uint32_t systemError,
                              bool recoverable) {
  std::lock_guard hold(mutex_);
  error_.code = code;
  error_.message = message;
  error_.systemError = systemError;
  error_.recoverable = recoverable;
}

void DownloadStatus::setLastError(const DownloadError& error) {
  std::lock_guard hold(mutex_);
  error_ = error;
}
