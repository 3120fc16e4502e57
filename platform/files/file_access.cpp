#include "platform/files/file_access.h"

#include "platform/files/folders.h"
#include "platform/base/win_error.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool setLastErrorUnless(bool done) {
  if (!done) setLastErrorFromErrno();
  return done;
}

}  // namespace

bool isCallerAccount(const AccountIds& account) { return account.uid == geteuid(); }

bool allowReadByAll(int fd) { return setLastErrorUnless(fchmod(fd, 0644) == 0); }

bool giveToAccount(int fd, const AccountIds& account) {
  return setLastErrorUnless(fchown(fd, account.uid, account.gid) == 0 && fchmod(fd, 0600) == 0);
}

std::optional<OpenFolder> openSharedFolder(const std::string& path) { return openFolders(path, 01777); }

std::optional<OpenFolder> openAccountInputFolder(const AccountIds& account) {
  std::string path = folderPath(Folder::AccountInput) + "/" + std::to_string(account.uid);
  std::optional<OpenFolder> folder = walkToFolder(path, {.create = true, .mode = 0700});
  if (!folder) return std::nullopt;
  uid_t owner = folder->info.st_uid;
  if (owner != account.uid && owner != geteuid()) {
    setLastError(kErrorAccessDenied);
    return std::nullopt;
  }
  bool given = owner == account.uid || fchown(folder->fd.get(), account.uid, account.gid) == 0;
  bool closed = (folder->info.st_mode & 077) == 0 || fchmod(folder->fd.get(), 0700) == 0;
  if (!setLastErrorUnless(given && closed)) return std::nullopt;
  return folder;
}

}  // namespace platform
