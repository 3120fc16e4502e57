#include "platform/process_start.h"

#include "platform/process_list.h"
#include "platform/settings.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>
#include <linux/magic.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// Variables of the target's session and account that the caller's values must never stand in for.
constexpr const char* kSessionVariables[] = {
    "DISPLAY",         "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
    "TMPDIR",          "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_STATE_HOME",           "XDG_CACHE_HOME",
};

// Texts kept alive with the pointer array that execve and posix_spawn take.
class CStringArray {
 public:
  explicit CStringArray(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  char* const* get() const { return pointers_.data(); }
  const char* first() const { return pointers_.front(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

bool isValidArgv(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return false;
  for (const std::string& argument : argv) {
    if (argument.find('\0') != std::string::npos) return false;
  }
  return true;
}

// Waits for the process on a thread of its own, so it never stays a zombie; the wait is all it does.
void reapWhenDone(pid_t pid) {
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    waitpid(pid, nullptr, WNOHANG);  // no thread to spare: reap now if it has already ended
  }
}

// posix_spawn's attributes and file actions, released when the start is over.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // A detached process: own session, default signals, stdio on /dev/null, nothing else inherited.
  int prepare(const std::string& workingFolder) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
    if (int error = posix_spawnattr_setflags(&attributes_, static_cast<short>(flags))) return error;
    if (int error = posix_spawnattr_setsigmask(&attributes_, &none)) return error;
    if (int error = posix_spawnattr_setsigdefault(&attributes_, &all)) return error;
    if (int error = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return error;
    if (int error = posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0)) return error;
    if (int error = posix_spawn_file_actions_adddup2(&actions_, 1, 2)) return error;
    if (int error = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return error;
    if (!workingFolder.empty()) return posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str());
    return 0;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string home;
  std::string name;
  std::string shell;
};

std::optional<Account> accountOfProcess(const ProcessInfo& process) {
  Account account;
  account.uid = process.realUid;
  account.gid = process.realGid;
  account.groups = process.supplementaryGroups;
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  while (getpwuid_r(account.uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found) {
    setLastError(kErrorNoSuchUser);
    return std::nullopt;
  }
  account.home = entry.pw_dir ? entry.pw_dir : "/";
  account.name = entry.pw_name ? entry.pw_name : "";
  account.shell = entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh";
  return account;
}

// The caller's environment with the account's and the target session's variables in place.
std::vector<std::string> environmentFor(const Account& account,
                                        const std::map<std::string, std::string>& target) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    size_t equals = text.find('=');
    if (equals != std::string::npos && equals > 0)
      merged.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  merged["HOME"] = account.home;
  merged["USER"] = account.name;
  merged["LOGNAME"] = account.name;
  merged["SHELL"] = account.shell;
  for (const char* name : kSessionVariables) {
    auto value = target.find(name);
    if (value != target.end()) merged[name] = value->second;
    else merged.erase(name);
  }
  std::vector<std::string> texts;
  for (const auto& [name, value] : merged) texts.push_back(name + "=" + value);
  return texts;
}

bool isOtherAccount(const Account& account) {
  if (geteuid() == 0) return true;  // root takes the target's groups as well
  return account.uid != getuid() || account.uid != geteuid() || account.gid != getgid() ||
         account.gid != getegid();
}

std::string procPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

bool isSameObject(int fd, const char* path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// The target's mount namespace, open, when it is not the caller's; an empty fd when it is, or when it
// may not be opened (the child then stays in the caller's). Nothing (87) when the process is gone.
std::optional<UniqueFd> otherMountNamespaceOf(pid_t pid) {
  UniqueFd namespaceFd(open(procPath(pid, "ns/mnt").c_str(), O_RDONLY | O_CLOEXEC));
  if (!namespaceFd) {
    if (errno == ENOENT || errno == ESRCH) {
      setLastError(kErrorInvalidParameter);
      return std::nullopt;
    }
    return UniqueFd();
  }
  if (isSameObject(namespaceFd.get(), "/proc/thread-self/ns/mnt")) return UniqueFd();
  return namespaceFd;
}

// The caller's working folder by path; "/" when it has none (removed, or out of reach).
std::string callerWorkingFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string("/") : folder.string();
}

// The target's cgroup on the unified (v2) hierarchy, as /proc/<pid>/cgroup names it from ours.
std::optional<std::string> unifiedCgroupOf(pid_t pid) {
  std::ifstream in(procPath(pid, "cgroup"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("0::/", 0) != 0) continue;
    std::string path = line.substr(3);
    if ((path + "/").find("/../") != std::string::npos) return std::nullopt;  // outside our cgroup namespace
    return path;
  }
  return std::nullopt;
}

// cgroup.procs of the target's cgroup, open for writing; an empty fd when there is none to move into
// (no cgroup v2 file system at the configured root, a read-only hierarchy, no right to write).
UniqueFd cgroupProcsOf(pid_t pid) {
  std::optional<std::string> cgroup = unifiedCgroupOf(pid);
  if (!cgroup) return UniqueFd();
  std::string root = settingText("process.cgroupRoot", "/sys/fs/cgroup");
  UniqueFd procs(open((root + *cgroup + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  struct statfs fileSystem {};
  if (procs && (fstatfs(procs.get(), &fileSystem) != 0 || fileSystem.f_type != CGROUP2_SUPER_MAGIC))
    procs.reset();
  return procs;
}

// Everything the forked child needs, made before the fork: after it only async-signal-safe calls run.
struct ChildPlan {
  const Account* account;
  bool switchAccount;         // false when the caller already is that account (needs no root then)
  int mountNamespaceFd;       // -1: stay in the caller's mount namespace
  int cgroupProcsFd;          // -1: stay in the caller's cgroup
  const char* workingFolder;  // null: keep the caller's
  const char* callerFolder;   // the caller's working folder by path, for a child that changed namespace
  const CStringArray* argv;
  const CStringArray* environment;
  int reportFd;  // close-on-exec; gets errno when a step fails
};

[[noreturn]] void failInChild(int reportFd) {
  int error = errno;
  ssize_t ignored = write(reportFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

void resetSignals() {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool redirectStandardToNull() {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) return false;
  for (int target = 0; target <= 2; ++target) {
    if (dup2(null, target) < 0) return false;
  }
  if (null > 2) close(null);
  return true;
}

// Raw system calls: the child has one thread, and the libc wrappers would signal the parent's others.
bool becomeAccount(const Account& account) {
  return syscall(SYS_setgroups, account.groups.size(), account.groups.data()) == 0 &&
         syscall(SYS_setresgid, account.gid, account.gid, account.gid) == 0 &&
         syscall(SYS_setresuid, account.uid, account.uid, account.uid) == 0;
}

// Joins the target's cgroup and mount namespace where it may; where not, the child stays where the
// caller is. True when it changed mount namespace (which also took it to that namespace's root).
bool joinTargetPlace(const ChildPlan& plan) {
  if (plan.cgroupProcsFd >= 0) {
    ssize_t ignored = write(plan.cgroupProcsFd, "0", 1);
    (void)ignored;
  }
  return plan.mountNamespaceFd >= 0 && setns(plan.mountNamespaceFd, CLONE_NEWNS) == 0;
}

// The given folder; else, in a namespace not the caller's, the caller's folder by path, or the root.
bool enterWorkingFolder(const ChildPlan& plan, bool changedNamespace) {
  if (plan.workingFolder) return chdir(plan.workingFolder) == 0;
  if (changedNamespace) return chdir(plan.callerFolder) == 0 || chdir("/") == 0;
  return true;
}

[[noreturn]] void runChild(const ChildPlan& plan) {
  resetSignals();
  bool changedNamespace = joinTargetPlace(plan);
  if (setsid() < 0 || !redirectStandardToNull()) failInChild(plan.reportFd);
  if (plan.switchAccount && !becomeAccount(*plan.account)) failInChild(plan.reportFd);
  if (!enterWorkingFolder(plan, changedNamespace)) failInChild(plan.reportFd);
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) failInChild(plan.reportFd);
  execve(plan.argv->first(), plan.argv->get(), plan.environment->get());
  failInChild(plan.reportFd);
}

// The child's report: 0 when it reached its program (the pipe closed on exec), else its errno.
int readChildReport(int reportFd) {
  int error = 0;
  size_t got = 0;
  while (got < sizeof error) {
    ssize_t part = read(reportFd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (part == 0) return got == 0 ? 0 : EIO;
    if (part < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    got += static_cast<size_t>(part);
  }
  return error;
}

// Forks with every signal blocked, so no handler of the caller runs in the child before the reset.
std::optional<pid_t> forkAndRun(ChildPlan plan) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  plan.reportFd = writeEnd.get();
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = fork();
  if (pid == 0) runChild(plan);
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    setLastError(win32FromErrno(forkError));
    return std::nullopt;
  }
  writeEnd.reset();
  if (int error = readChildReport(readEnd.get())) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    setLastError(win32FromErrno(error));
    return std::nullopt;
  }
  reapWhenDone(pid);
  return pid;
}

}  // namespace

std::optional<pid_t> startProcess(const std::vector<std::string>& argv, const std::string& workingFolder) {
  if (!isValidArgv(argv)) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  CStringArray arguments(argv);
  SpawnSetup setup;
  int error = setup.prepare(workingFolder);
  pid_t pid = 0;
  if (error == 0)
    error = posix_spawn(&pid, arguments.first(), setup.actions(), setup.attributes(), arguments.get(),
                        environ);
  if (error != 0) {
    setLastError(win32FromErrno(error));
    return std::nullopt;
  }
  reapWhenDone(pid);
  return pid;
}

std::optional<pid_t> startProcessInAccountOf(pid_t accountOf, const std::vector<std::string>& argv,
                                             const std::string& workingFolder) {
  if (!isValidArgv(argv)) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  std::optional<ProcessInfo> target = readProcess(accountOf);
  if (!target) return std::nullopt;
  std::optional<Account> account = accountOfProcess(*target);
  if (!account) return std::nullopt;
  std::optional<std::map<std::string, std::string>> targetEnvironment = readProcessEnvironment(accountOf);
  if (!targetEnvironment) return std::nullopt;
  std::optional<UniqueFd> mountNamespace = otherMountNamespaceOf(accountOf);
  if (!mountNamespace) return std::nullopt;
  UniqueFd cgroupProcs = cgroupProcsOf(accountOf);
  std::string callerFolder = *mountNamespace && workingFolder.empty() ? callerWorkingFolder() : "/";
  CStringArray arguments(argv);
  CStringArray environment(environmentFor(*account, *targetEnvironment));
  ChildPlan plan{};
  plan.account = &*account;
  plan.switchAccount = isOtherAccount(*account);
  plan.mountNamespaceFd = mountNamespace->get();
  plan.cgroupProcsFd = cgroupProcs.get();
  plan.workingFolder = workingFolder.empty() ? nullptr : workingFolder.c_str();
  plan.callerFolder = callerFolder.c_str();
  plan.argv = &arguments;
  plan.environment = &environment;
  return forkAndRun(plan);
}

}  // namespace platform
