#include "platform/files/path_trust.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

enum class Role { File, OwnFolder, FolderAbove };

bool changeableByOthers(const std::string& path, Role role) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return true;
  if (info.st_uid != 0 && info.st_uid != geteuid()) return true;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  // Others may add entries to a sticky folder but never rename or replace ours.
  return !(role == Role::FolderAbove && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX));
}

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> firstPathChangeableByOthers(const std::string& path) {
  if (changeableByOthers(path, Role::File)) return path;
  std::string folder = parentOf(path);
  Role role = Role::OwnFolder;
  for (;;) {
    if (changeableByOthers(folder, role)) return folder;
    if (folder == "/") return std::nullopt;
    folder = parentOf(folder);
    role = Role::FolderAbove;
  }
}

}  // namespace platform
