// Running processes from /proc, in place of the Toolhelp/PSAPI snapshot and GetProcessTimes.
//
// Creation times and "now" share one clock: milliseconds since 1970 (UTC), taken as the boot time
// (fixed once per process) plus the kernel's boot-based clock. Creation times have the kernel's
// clock-tick resolution (10 ms), and processClockNowMs() is cut to the same tick, so a process that
// starts after a call of it never reads as created before that call's value.
#pragma once

#include "platform/base/unique_fd.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parentPid = 0;
  std::string imagePath;  // readlink("/proc/<pid>/exe"); empty when it cannot be read (kernel threads,
                          // another account's process without the right to look at it)
  std::string exeName;    // the part of imagePath after its last "/"; empty when imagePath is
  uid_t realUid = 0;
  uid_t effectiveUid = 0;
  gid_t realGid = 0;
  gid_t effectiveGid = 0;
  std::vector<gid_t> supplementaryGroups;
  std::int64_t creationTimeMs = 0;  // on the process clock (see processClockNowMs)
};

// "Now" on the clock of ProcessInfo::creationTimeMs.
std::int64_t processClockNowMs();

// The part of an image path after its last "/" (ProcessInfo::exeName).
std::string exeNameOf(const std::string& imagePath);

// The ids of the running processes, in no particular order.
std::vector<pid_t> listProcessIds();

// Every running process that could be read, oldest first (equal creation times: lower pid first).
// Processes that end while the list is made are left out.
std::vector<ProcessInfo> listProcesses();

// One running process, held by its /proc folder: every read goes to the process that was open, and
// fails once it has ended, so a later process with the same id is never taken for it.
class ProcessHandle {
 public:
  // Nothing (last error 87) when no process `pid` runs.
  static std::optional<ProcessHandle> open(pid_t pid);

  pid_t pid() const { return pid_; }
  // The open /proc/<pid> folder, for openat of its other entries.
  int folderFd() const { return folder_.get(); }

  // Nothing (last error 87) when the process has ended.
  std::optional<ProcessInfo> read() const;
  // The creation time alone (one read of "stat"); nothing (last error 87) when the process has ended.
  std::optional<std::int64_t> creationTimeMs() const;
  // readlink of its "exe" alone; empty when it cannot be read.
  std::string imagePath() const;
  // The program file the process runs, opened through its "exe": the file itself, found whatever mount
  // namespace the process runs in, and the one it runs even when its path now names another file.
  // An empty descriptor with the last error set when it cannot be opened.
  UniqueFd openImage() const;
  // The environment the process was started with (its "environ"). Nothing with the last error set
  // when it cannot be read (5 for another account's process without the right to look at it).
  std::optional<std::map<std::string, std::string>> environment() const;

 private:
  ProcessHandle(pid_t pid, UniqueFd folder) : pid_(pid), folder_(std::move(folder)) {}

  pid_t pid_;
  UniqueFd folder_;
};

// One process; nothing (last error 87) when it does not exist.
std::optional<ProcessInfo> readProcess(pid_t pid);

// ProcessHandle::openImage of the process `pid`, which must still be the one created at `creationTimeMs`
// and still run `imagePath` (it may have executed another program since); an empty descriptor, last
// error 87, when it is not, or has ended.
UniqueFd openProcessImage(pid_t pid, std::int64_t creationTimeMs, const std::string& imagePath);

// ProcessHandle::environment of the process `pid`.
std::optional<std::map<std::string, std::string>> readProcessEnvironment(pid_t pid);

}  // namespace platform
