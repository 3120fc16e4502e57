/*
 * Reads and writes a download's file at explicit offsets, one operation at a time, since each
 * holds lock_ from start to end. A successful open has to come first: without a valid file_ the
 * reads and writes answer false, while close has nothing to do and answers true. Failed file
 * operations pass through recordFailure, and getError returns a copy of the latest record.
 */
#include "download/download_file.h"

#include "download/engine_log.h"
#include "platform/base/win_error.h"

#include <optional>

namespace {

constexpr const char* kReadSegmentFailed = "Failed to read the segment from the downloaded file";
constexpr const char* kWriteSegmentFailed = "Failed to write the segment in the file which is to be downloaded";
constexpr std::uint64_t kReadAllLimit = 0x100000000ull;

}  // namespace

bool DownloadFile::open(const std::string& path) {
  CriticalSectionHold hold(lock_);
  // An open file is kept whatever `path` says, so moving to another file takes a close first.
  if (file_.valid()) return true;
  file_ = platform::DiskFile::openExisting(path);
  if (!file_.valid()) {
    recordFailure();
    engineLog().error("", "Failed to init file at %s. The error code is %d\n", path.c_str(),
                      static_cast<int>(lastError_.code));
    return false;
  }
  path_ = path;
  return true;
}

bool DownloadFile::close() {
  CriticalSectionHold hold(lock_);
  if (!file_.valid()) return true;
  engineLog().trace("before closing");
  bool closed = file_.close();
  if (!closed) recordFailure();
  engineLog().trace("after closing");
  return closed;
}

bool DownloadFile::readAll(std::uint64_t offset, std::string& data) {
  CriticalSectionHold hold(lock_);
  if (!file_.valid()) {
    engineLog().trace("file handler to read not initialized");
    return false;
  }
  std::optional<std::uint64_t> size = file_.size();
  if (!size) {
    recordFailure();
    engineLog().error("", "failed to get the file size of %s", path_.c_str());
    return false;
  }
  // An offset at or past the end is a success with no data: for a file of 100 bytes, offset 100
  // gives true and an empty string.
  if (offset >= *size) {
    engineLog().error("", "start address to read the file is past the file size.");
    data.clear();
    return true;
  }
  std::uint64_t rest = *size - offset;
  // The bytes go into a local string first, so a failed read leaves the caller's `data` as it was.
  std::string bytes;
  std::optional<std::size_t> got;
  // A rest of 4 GiB or more is refused before memory is taken for it. No system call has failed
  // then, so the error is set by hand and `got` stays empty, which leads into the common failure
  // path.
  if (rest < kReadAllLimit) {
    bytes.resize(static_cast<std::size_t>(rest));
    got = file_.readAt(offset, bytes.data(), bytes.size());
  } else {
    platform::setLastError(platform::kErrorInvalidParameter);
  }
  if (!got) {
    recordFailure();
    engineLog().error("", "failed to read data. Error code - %d", static_cast<int>(lastError_.code));
    return false;
  }
  bytes.resize(*got);  // the file may have become shorter since its size was read
  data = std::move(bytes);
  return true;
}

bool DownloadFile::readSegment(std::uint64_t offset, void* buffer, std::uint32_t count) {
  CriticalSectionHold hold(lock_);
  if (!file_.valid()) {
    engineLog().trace("file handler to read not initialized");
    lastError_.message = kReadSegmentFailed;
    return false;
  }
  std::optional<std::size_t> got = file_.readAt(offset, buffer, count);
  if (got && *got == count) return true;
  // A short read is no system error, so one is set for recordFailure to pick up. With 600 bytes
  // left and 1000 asked for, the call fails although part of the buffer may be filled.
  if (got) platform::setLastError(platform::kErrorHandleEof);
  recordFailure(kReadSegmentFailed);
  engineLog().error("", "failed to read data. Error code - %d", static_cast<int>(lastError_.code));
  return false;
}

bool DownloadFile::writeSegment(std::uint64_t offset, const void* data, std::uint32_t count) {
  CriticalSectionHold hold(lock_);
  if (!file_.valid()) {
    engineLog().trace("file handler not initialized");
    lastError_.message = kWriteSegmentFailed;
    return false;
  }
  if (file_.writeAt(offset, data, count)) return true;
  recordFailure(kWriteSegmentFailed);
  engineLog().error("", "failed to write data. Error code - %d", static_cast<int>(lastError_.code));
  return false;
}

DownloadErrorRecord DownloadFile::getError() const {
  CriticalSectionHold hold(lock_);
  return lastError_;
}

// Call this with lock_ held and straight after the failed operation, before logging or other calls
// can replace the platform's last error. A null `message` keeps the earlier text.
void DownloadFile::recordFailure(const char* message) {
  lastError_.type = ERROR_FILE_SYSTEM;
  lastError_.code = platform::lastError();
  if (message) lastError_.message = message;
}
