// A folder no other account can change, held open by descriptor, and the folders and files below it.
// The folder is reached as walkToFolder walks; every step below it is an openat with O_NOFOLLOW from
// the step before. Each folder on the way must be trusted (isTrustedFolder: root's or the caller's,
// written by others only when sticky), so no link, planted or not, leads an operation out of it and
// nobody else can swap an entry between two steps. Each name is one plain entry name: a name with a
// "/", an empty name, "." and ".." are refused (last error 123).
#pragma once

#include "platform/base/unique_fd.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a link is never a folder here, whatever it points to
};

class ContainedFolder {
 public:
  // Opens the folder at the absolute `path`; nothing (last error 5) when it is a link, no folder or
  // not trusted, or when walkToFolder refuses the way to it.
  static std::optional<ContainedFolder> open(const std::string& path);

  // The folder `relative` ("a/b"; empty: this folder again) below this one, each step taken without
  // following a link; nothing (last error 5) when a step is a link, no folder or not trusted.
  std::optional<ContainedFolder> openBelow(std::string_view relative) const;

  // The subfolder `name`, made 0755 when missing; nothing (last error 5) when a link, anything but a
  // folder or an untrusted folder stands there.
  std::optional<ContainedFolder> openOrMakeSubfolder(const std::string& name) const;

  // Makes the subfolder `name` with mode 0755 whatever the umask; false when anything stands there.
  bool makeSubfolder(const std::string& name) const;

  // The regular file `name`, created anew (0600) and open for writing: a regular file of that name is
  // removed first; a link, a folder or a special file there is refused (last error 5).
  UniqueFd createFile(const std::string& name) const;

  // The entries but "." and ".."; nothing when the listing stopped on an error.
  std::optional<std::vector<FolderEntry>> list() const;

  // True when anything, a dangling link included, stands at `name`.
  bool contains(const std::string& name) const;

  // The permission bits of the regular file `name`; nothing when no regular file stands there.
  std::optional<mode_t> fileMode(const std::string& name) const;

  // Sets the permission bits of the regular file `name`; a link or anything else is refused (5).
  bool setFileMode(const std::string& name, mode_t mode) const;

  // Removes the entry `name` unless it is a folder; a link goes as a link.
  bool removeFile(const std::string& name) const;

  // Deletes every entry but the ones named in `keepNames`, as removeFolderContents does.
  bool removeContents(const std::vector<std::string>& keepNames) const;

  // Removes the empty subfolder `name`.
  bool removeEmptySubfolder(const std::string& name) const;

  // Renames the entry `name` to `toName` in `to`, on one file system, as MoveFileW without flags: an
  // existing destination is never replaced (last error 183), another file system fails (17).
  bool moveEntry(const std::string& name, const ContainedFolder& to, const std::string& toName) const;

 private:
  explicit ContainedFolder(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace platform
