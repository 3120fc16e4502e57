// Folders reached from "/" one level at a time through descriptors, so that no other account can steer
// the caller to another folder or file between a check and its use.
//
// Every level is opened with O_DIRECTORY|O_NOFOLLOW relative to the open level above it, and every level
// above the last must be trusted: owned by root or the caller, and either closed to the writes of others
// or sticky (others may add entries there, but never rename or replace the caller's). A link is followed
// only where root or the caller owns it (its folder is trusted already), at most 40 of them, and at the
// last level only when asked. Once a path has been walked, no other account can change what it names.
#pragma once

#include "platform/base/unique_fd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

struct FolderWalk {
  bool create = false;          // make missing levels: those above the last 0755, the last `mode`,
  mode_t mode = 0755;           // each with exactly that mode (the umask does not apply)
  bool followLastLink = false;  // false: a link as the last level is refused
};

// The last level of a walk, open. Its owner and mode are the caller's to judge.
struct OpenFolder {
  UniqueFd fd;
  std::string path;  // the path as walked (the caller's text)
  struct stat info {};
  bool made = false;  // the walk made it
};

// Root or the caller.
bool isTrustedOwner(uid_t owner);

// A folder owned by root or the caller that others can write only when it is sticky.
bool isTrustedFolder(const struct stat& info);

// Walks the absolute `path`. Nothing, with the last error set, when a level is missing (2/3), not a
// folder or not trusted, or a link that may not be followed (5), or the path is not absolute (87);
// `failedPath`, when given, then names the level that failed.
std::optional<OpenFolder> walkToFolder(const std::string& path, const FolderWalk& walk,
                                       std::string* failedPath = nullptr);

}  // namespace platform
