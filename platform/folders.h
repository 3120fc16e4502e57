// The folder table that stands in for the Windows known folders, the temp folder and module paths.
// Every folder moves under $ZARVOJQ_ROOT when that variable is set (tests and the demo run there).
#pragma once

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
};

// The folder's path without a trailing slash; nothing is created.
std::string folderPath(Folder folder);

// `absolute` under $ZARVOJQ_ROOT when that is set, else unchanged.
std::string sandboxed(std::string_view absolute);

// True for a system service's account (root); such processes share the system namespace.
bool isSystemAccount();

// Creates `path` and its missing parents with `mode`; true when it is a folder afterwards.
bool makeFolders(const std::string& path, mode_t mode);

// The account's temp folder without a trailing slash: $TMPDIR when set, else a private 0700 folder
// of the account (created, and refused when it is a link or another account's). Sets the last error.
std::optional<std::string> tempFolder();

// Full path of the running program file.
std::optional<std::string> programPath();

// Full path of a shared object loaded in this process whose file name is `fileName`.
std::optional<std::string> loadedModulePath(std::string_view fileName);

// Full path of the shared object (or program) that holds `address`.
std::optional<std::string> modulePathOfAddress(const void* address);

}  // namespace platform
