// Files that only the calling account may own: log files and their lock files. They are never
// reached through a symbolic link and never another account's, so a privileged process cannot be
// made to write or truncate a file somebody else placed.
#pragma once

#include "platform/base/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class OwnedFileMode {
  OpenExisting,  // the file must exist
  OpenOrCreate,  // created 0600 when missing; a file another process created first is opened
  Truncate,      // the file must exist; emptied once it has passed the checks
};

// Opens `path` for reading and appending. Refuses a link, anything but a regular file and a file
// of another account (last error 5). `created` tells whether this call made the file.
UniqueFd openOwnedFile(const std::string& path, OwnedFileMode mode, bool* created = nullptr);

// Writes all of `bytes` at the end of the file; false on a write error.
bool appendAll(int fd, std::string_view bytes);

// Up to `count` bytes at `offset` into `buffer`; fewer only where the file ends. Nothing on a read
// error (the last error says which).
std::optional<std::size_t> readAt(int fd, std::uint64_t offset, void* buffer, std::size_t count);

// Up to `count` bytes from the start of the file; nothing on a read error.
std::optional<std::string> readPrefix(int fd, std::size_t count);

// The size of the open file; nothing when it cannot be read.
std::optional<std::uint64_t> openFileSize(int fd);

// Which file a handle or a path refers to.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> openFileIdentity(int fd);

// The file `path` names itself (a link is not followed); nothing when there is none.
std::optional<FileIdentity> pathFileIdentity(const std::string& path);

}  // namespace platform
