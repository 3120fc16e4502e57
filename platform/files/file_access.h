// Access rights of files and folders that several accounts share.
#pragma once

#include "platform/files/folder_walk.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// The account a file is meant for.
struct AccountIds {
  uid_t uid = 0;
  gid_t gid = 0;
};

// True when `account` is the calling account.
bool isCallerAccount(const AccountIds& account);

// Lets every account read the open file (its owner alone still writes it).
bool allowReadByAll(int fd);

// Gives the open file to `account` with mode 0600: that account alone may read it (needs root).
bool giveToAccount(int fd, const AccountIds& account);

// Opens `path` as openFolders does (parents 0755) as a folder every account may add files to, each
// account's files its own: made 1777, as /tmp. An existing folder must be trusted (root's or ours,
// others' writes only with the sticky bit); a link is refused.
std::optional<OpenFolder> openSharedFolder(const std::string& path);

// The folder where the caller (root) leaves files for `account` to read: "<uid>" in the account-input
// folder (made 0755), made 0700 and given to the account, which alone may enter it. An existing one
// must be the account's (or the caller's, and is then given to it) and is tightened to 0700.
std::optional<OpenFolder> openAccountInputFolder(const AccountIds& account);

}  // namespace platform
