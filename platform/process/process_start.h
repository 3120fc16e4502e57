// Starting programs, in place of CreateProcessW and CreateProcessAsUserW.
//
// The arguments reach the program as a vector, never through a shell, and argv[0] is the program's
// path as it stands (no PATH search; a relative path is taken from the working folder). The new
// process gets a session of its own (no terminal), stdin/stdout/stderr on /dev/null and no other
// descriptor, the default signal handling and an empty signal mask. A failed exec is a failed start.
// The process is reaped when it ends, never left a zombie, and is otherwise not watched.
#pragma once

#include "platform/process/process_list.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts `argv` with the caller's account and environment in `workingFolder` (empty: the caller's).
// The new process id, or nothing with the last error set: 87 for an empty argv or an argument that
// holds a NUL byte, 2/3 for a missing program or folder, 5 when it may not be run, 193 when the file
// is no program.
std::optional<pid_t> startProcess(const std::vector<std::string>& argv, const std::string& workingFolder);

// As startProcess, in the account of the running process `accountOf`: its real uid, real gid and
// supplementary groups (an elevated effective id of a setuid program is not taken over); the
// environment the target process was started with (its session: DISPLAY, XDG_RUNTIME_DIR, ... and
// whatever else the user set), without what a service manager set for it (NOTIFY_SOCKET, LISTEN_FDS,
// INVOCATION_ID, ...), with HOME, USER, LOGNAME and SHELL from that account's passwd entry and a
// default PATH when it has none. Nothing of the caller's environment is passed on. The working folder
// is entered as that account.
// Everything about the target is read through one open /proc folder, so an id taken over by a later
// process is never mistaken for it; with `creationTimeMs` (ProcessInfo::creationTimeMs as the caller
// found it) the process must also be the one the caller found. Needs root unless the account is the
// caller's. Errors as startProcess, and 87 when the process is gone (or another one has its id), 5 when
// its identity or environment may not be read or taken, 1317 when its account has no passwd entry,
// 1053 when the new process has not reached its program within process.startReportTimeoutMs.
//
// The program also runs where that process runs, so it sees that session's files (its /tmp, not a
// service's private one): before the account is taken it joins the process's mount namespace when
// that is not the caller's but lives in the caller's user and pid namespaces (a service's private
// mount namespace) and the process is not root's. A namespace of another user namespace (one a user
// made for themselves, a container's) is never joined: its files are the user's to choose. Where the
// caller may not join (that needs CAP_SYS_ADMIN and CAP_SYS_CHROOT, which a root caller can lack too),
// or the namespace is not to be joined, the program is still started, in the caller's namespace: the
// launch matters more. Standard input and output are the caller's /dev/null, and no path is taken as
// root in the joined namespace: the program's path, its working folder and every path it gets are
// taken there as the target's account; with no working folder given, a program that changed namespace
// enters the caller's folder by its path there, or "/" when that is missing or closed to it.
std::optional<pid_t> startProcessInAccountOf(pid_t accountOf, const std::vector<std::string>& argv,
                                             const std::string& workingFolder,
                                             std::optional<std::int64_t> creationTimeMs = std::nullopt);

// The same for a process the caller holds open already.
std::optional<pid_t> startProcessInAccountOf(const ProcessHandle& accountOf, const std::vector<std::string>& argv,
                                             const std::string& workingFolder,
                                             std::optional<std::int64_t> creationTimeMs = std::nullopt);

}  // namespace platform
