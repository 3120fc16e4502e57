// The output file of a download (and the file under the resume file): positioned reads and writes
// of exact lengths under one lock, and the last file error as a DownloadErrorRecord.
#pragma once

#include "download/critical_section.h"
#include "download/error_record.h"
#include "platform/files/disk_file.h"

#include <cstdint>
#include <string>

class DownloadFile {
 public:
  DownloadFile() = default;
  ~DownloadFile() { close(); }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Opens the existing file for reading and writing. A file already open stays as it is.
  bool open(const std::string& path);

  // True when nothing was open or the file closed without an error.
  bool close();

  // The bytes from `offset` to the end of the file (below 4 GiB of them). An offset at or past the
  // end answers true with no data.
  bool readAll(std::uint64_t offset, std::string& data);

  // Exactly `count` bytes at `offset`; anything less is a failure.
  bool readSegment(std::uint64_t offset, void* buffer, std::uint32_t count);
  bool writeSegment(std::uint64_t offset, const void* data, std::uint32_t count);

  DownloadErrorRecord getError() const;

 private:
  // Records the thread's last Win32 error as a file-system error, with `message` when given.
  void recordFailure(const char* message = nullptr);

  mutable CriticalSection lock_;  // the handle, its transfers and the last error
  platform::DiskFile file_;
  DownloadErrorRecord lastError_;
  std::string path_;
};
