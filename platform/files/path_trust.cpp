#include "platform/files/path_trust.h"

#include "platform/files/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace platform {
namespace {

constexpr int kMaxLinks = 40;

// Owned by root or the caller and writable by its owner alone.
bool closedToOthers(const struct stat& info) {
  return isTrustedOwner(info.st_uid) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> firstChangeable(const std::string& path, int linksFollowed) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return path;
  std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  std::string failed;
  std::optional<OpenFolder> folder = walkToFolder(folderPath, {.followLastLink = true}, &failed);
  if (!folder) return failed.empty() ? path : failed;
  if (!closedToOthers(folder->info)) return folderPath;

  struct stat info {};
  if (fstatat(folder->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return path;
  if (!S_ISLNK(info.st_mode)) return closedToOthers(info) ? std::nullopt : std::optional<std::string>(path);
  if (!isTrustedOwner(info.st_uid) || linksFollowed >= kMaxLinks) return path;
  char target[PATH_MAX];
  ssize_t length = readlinkat(folder->fd.get(), name.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return path;
  std::string text(target, static_cast<std::size_t>(length));
  return firstChangeable(text.front() == '/' ? text : folderPath + "/" + text, linksFollowed + 1);
}

}  // namespace

std::optional<std::string> firstPathChangeableByOthers(const std::string& path) {
  return firstChangeable(path, 0);
}

}  // namespace platform
