// The pieces of a client start: its command line, the running process whose account starts the
// launcher, and the start in that account. Log lines carry the component "ZarvoJQUpdaterIC".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_access.h"
#include "zarvojq/updater.h"

namespace ZarvoJQClientLaunch {

// A command line as the argument vector the program receives, and its one-line quoted form for logs.
// The vector is what starts the program: a value is never split or joined again.
struct CommandLine {
  std::vector<std::string> argv;
  std::string text;
};

// "exe" --xmlFilePath="xml" --workflowInitiator=caller [--xmlFilePath2="xml2"]
CommandLine clientCommandLine(const std::string& executable, const std::string& xmlPath, const std::string& callerName,
                              const std::string& xmlPath2);

// "exe" --appID=".." --appVersion=".." --appProfileScope=".." --appPath=".." --updaterVersion=".."
// --callerId=".."; a null text of the record counts as empty.
CommandLine applicationCommandLine(const std::string& executable, const KDRAppRecord& app,
                                   const std::string& updaterVersion);

// The shell process's executable name: setting updater.shellProcessName ("explorer.exe").
std::string shellProcessName();

// True when the running process `pid` was started from exactly `path`.
bool processImagePathMatches(pid_t pid, const std::string& path);

// The first running process whose executable name is the file name of `path` and whose image is
// `path`; with `useShell`, the first process named as the shell. When `account` is given, only one
// running in that account. `creationTimeMs`, when given, gets the found process's creation time, by
// which startInAccountOf knows it again.
bool findProcessByName(const std::string& path, pid_t& pid, bool useShell, std::optional<uid_t> account = std::nullopt,
                       std::int64_t* creationTimeMs = nullptr);

// The account of the process found for `path` without the shell rule; nothing when none runs.
std::optional<uid_t> accountOfRunningProgram(const std::string& path);

// The account the launcher for the product at `path` starts in, as the two start attempts find it:
// that of the running product, else that of the first shell; nothing when neither runs.
std::optional<platform::AccountIds> launcherAccount(const std::string& path);

// Starts `command` in the account and session of the process `pid`, in `folder`; logs the failing
// step with its error code. With `creationTimeMs` (from findProcessByName), a later process that took
// over the id is refused as a gone one.
bool startInAccountOf(pid_t pid, const CommandLine& command, const std::string& folder,
                      std::optional<std::int64_t> creationTimeMs = std::nullopt);

}  // namespace ZarvoJQClientLaunch
