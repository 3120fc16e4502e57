// The folder table that stands in for the Windows known folders, the temp folder and module paths.
// Every folder moves under $ZARVOJQ_ROOT when that variable is set (tests and the demo run there).
#pragma once

#include "platform/files/folder_walk.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

enum class Folder {
  CommonFiles,      // Common Files: /opt
  ProgramFiles,     // Program Files: /opt
  CommonAppData,    // ProgramData: /var/opt
  LocalAppData,     // per user: $XDG_DATA_HOME, else ~/.local/share
  AppData,          // per user: $XDG_CONFIG_HOME, else ~/.config
  PublicDocuments,  // /var/opt/zarvo/public
  Configuration,    // /etc/opt/zarvo (fixed: it holds the settings file)
  State,            // system: /var/opt/zarvo; per user: $XDG_STATE_HOME/zarvo, else ~/.local/state/zarvo
  AccountInput,     // /run/zarvojq-input: root's files for other accounts, one folder per account
};

// The folder's path without a trailing slash; nothing is created.
std::string folderPath(Folder folder);

// `absolute` under $ZARVOJQ_ROOT when that is set, else unchanged.
std::string sandboxed(std::string_view absolute);

// True for a system service's account (root); such processes share the system namespace.
bool isSystemAccount();

// Opens the absolute `path` as walkToFolder does, making missing levels (the last with `mode`, its
// parents 0755); the last level must be trusted as well. Nothing, with the last error set, otherwise.
std::optional<OpenFolder> openFolders(const std::string& path, mode_t mode);

// openFolders without keeping the folder open: true when `path` is such a folder afterwards.
bool makeFolders(const std::string& path, mode_t mode);

// The account's home folder from the account database (never $HOME), under $ZARVOJQ_ROOT when set:
// one answer for every process of the account. Nothing is created.
std::optional<std::string> accountHomeFolder();

// The account's temp folder without a trailing slash: $TMPDIR when that is a folder of the account
// that neither group nor others may write; else the private 0700 folder "zarvojq-<uid>" in the
// shared /tmp; else, when that name is taken by another account or a link, "~/.cache/zarvojq-tmp"
// in the account's home. Sets the last error when there is none.
std::optional<std::string> tempFolder();

// Full path of the running program file.
std::optional<std::string> programPath();

// Full path of a shared object loaded in this process whose file name is `fileName`.
std::optional<std::string> loadedModulePath(std::string_view fileName);

}  // namespace platform
