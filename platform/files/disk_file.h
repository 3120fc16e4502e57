// A data file read and written at explicit offsets, as a Win32 file handle with positioned
// ReadFile/WriteFile. Every failure sets the thread's last error.
#pragma once

#include "platform/base/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class DiskFile {
 public:
  DiskFile() = default;

  // Opens an existing file for reading and writing (OPEN_EXISTING).
  static DiskFile openExisting(const std::string& path);
  // Creates the file, or empties the one there, for writing (CREATE_ALWAYS).
  static DiskFile createAlways(const std::string& path);
  // Both refuse a link in place of the file (last error 1921) and anything but a regular file (5).

  bool valid() const { return static_cast<bool>(fd_); }

  // Closes the file; false when the kernel reported an error for it (the file is closed all the same).
  bool close();

  std::optional<std::uint64_t> size() const;

  // Up to `count` bytes at `offset`; fewer only where the file ends. Nothing on a read error.
  std::optional<std::size_t> readAt(std::uint64_t offset, void* buffer, std::size_t count) const;

  // All `count` bytes at `offset`, or false.
  bool writeAt(std::uint64_t offset, const void* data, std::size_t count) const;

  // Moves the end of the file to `size`. Growth reserves the blocks where the file system can, so
  // a disk without room for them fails here (112) rather than in a later write.
  bool setSize(std::uint64_t size) const;

 private:
  explicit DiskFile(UniqueFd fd) : fd_(std::move(fd)) {}
  static DiskFile openWith(const std::string& path, int flags);

  UniqueFd fd_;
};

}  // namespace platform
