#include "platform/process/process_start.h"

#include "platform/process/child_spawn.h"
#include "platform/process/process_list.h"
#include "platform/files/settings.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>
#include <linux/nsfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// The search path of a program whose target has none.
constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";

// What a service manager tells the process it started about itself: never the business of a program
// started beside it.
constexpr const char* kServiceManagerVariables[] = {
    "NOTIFY_SOCKET",         "LISTEN_FDS",        "LISTEN_PID",            "LISTEN_FDNAMES",
    "WATCHDOG_USEC",         "WATCHDOG_PID",      "INVOCATION_ID",         "JOURNAL_STREAM",
    "CREDENTIALS_DIRECTORY", "MAINPID",           "MANAGERPID",            "SYSTEMD_EXEC_PID",
    "RUNTIME_DIRECTORY",     "STATE_DIRECTORY",   "CACHE_DIRECTORY",       "LOGS_DIRECTORY",
    "CONFIGURATION_DIRECTORY", "FDSTORE",         "MEMORY_PRESSURE_WATCH", "MEMORY_PRESSURE_WRITE",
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
    std::thread([pid] { waitForChild(pid, nullptr); }).detach();
  } catch (const std::system_error&) {
    waitpid(pid, nullptr, WNOHANG);  // no thread to spare: reap now if it has already ended
  }
}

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

// The target's own environment with the account's variables in place; nothing of the caller's.
std::vector<std::string> environmentFor(const Account& account, std::map<std::string, std::string> target) {
  for (const char* name : kServiceManagerVariables) target.erase(name);
  target["HOME"] = account.home;
  target["USER"] = account.name;
  target["LOGNAME"] = account.name;
  target["SHELL"] = account.shell;
  target.emplace("PATH", kDefaultPath);
  std::vector<std::string> texts;
  for (const auto& [name, value] : target) texts.push_back(name + "=" + value);
  return texts;
}

bool isOtherAccount(const Account& account) {
  if (geteuid() == 0) return true;  // root takes the target's groups as well
  return account.uid != getuid() || account.uid != geteuid() || account.gid != getgid() ||
         account.gid != getegid();
}

bool isSameObject(int fd, const char* path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// The namespace entry `name` ("ns/pid", ...) of the process, open; -1 with errno when it is not.
UniqueFd openNamespace(const ProcessHandle& process, const char* name) {
  return UniqueFd(openat(process.folderFd(), name, O_RDONLY | O_CLOEXEC));
}

// True when the mount namespace `mountFd` belongs to the caller's user namespace, and the process
// lives in the caller's user and pid namespaces: a service's private mount namespace, say, but not
// one a user made with a user namespace of their own, nor a container's.
bool isJoinableMountNamespace(const ProcessHandle& process, int mountFd) {
  UniqueFd owner(ioctl(mountFd, NS_GET_USERNS));
  if (!owner || !isSameObject(owner.get(), "/proc/self/ns/user")) return false;
  UniqueFd user = openNamespace(process, "ns/user");
  UniqueFd pid = openNamespace(process, "ns/pid");
  return user && pid && isSameObject(user.get(), "/proc/self/ns/user") &&
         isSameObject(pid.get(), "/proc/self/ns/pid");
}

bool isGone(int error) { return error == ENOENT || error == ESRCH; }

// The target's mount namespace, open, when the child is to join it: it is not the caller's, the
// target is no root process and lives in the caller's user and pid namespaces. An empty fd when the
// child stays in the caller's (also when the namespace may not be looked at); nothing (87) when the
// process is gone.
std::optional<UniqueFd> mountNamespaceToJoin(const ProcessHandle& process, const ProcessInfo& info) {
  if (info.realUid == 0 || info.effectiveUid == 0) return UniqueFd();
  UniqueFd mount = openNamespace(process, "ns/mnt");
  if (!mount && isGone(errno)) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  if (!mount || isSameObject(mount.get(), "/proc/thread-self/ns/mnt")) return UniqueFd();
  if (!isJoinableMountNamespace(process, mount.get())) return UniqueFd();
  return mount;
}

// The caller's working folder by path; "/" when it has none (removed, or out of reach).
std::string callerWorkingFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string("/") : folder.string();
}

// Everything the forked child needs, made before the fork: after it only async-signal-safe calls run.
struct ChildPlan {
  const Account* account;
  bool switchAccount;         // false when the caller already is that account (needs no root then)
  int mountNamespaceFd;       // -1: stay in the caller's mount namespace
  int nullFd;                 // /dev/null, opened by the caller in its own namespace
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

// Onto the caller's /dev/null: a path taken in another namespace could name any file there.
bool redirectStandardToNull(int nullFd) {
  for (int target = 0; target <= 2; ++target) {
    if (dup2(nullFd, target) < 0) return false;
  }
  return true;
}

// Raw system calls: the child has one thread, and the libc wrappers would signal the parent's others.
bool becomeAccount(const Account& account) {
  return syscall(SYS_setgroups, account.groups.size(), account.groups.data()) == 0 &&
         syscall(SYS_setresgid, account.gid, account.gid, account.gid) == 0 &&
         syscall(SYS_setresuid, account.uid, account.uid, account.uid) == 0;
}

// Joins the target's mount namespace where it may; where not, the child stays where the caller is.
// True when it changed mount namespace (which also took it to that namespace's root).
bool joinTargetNamespace(const ChildPlan& plan) {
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
  // No path is taken from here until the account is the target's.
  bool changedNamespace = joinTargetNamespace(plan);
  if (setsid() < 0 || !redirectStandardToNull(plan.nullFd)) failInChild(plan.reportFd);
  if (plan.switchAccount && !becomeAccount(*plan.account)) failInChild(plan.reportFd);
  if (!enterWorkingFolder(plan, changedNamespace)) failInChild(plan.reportFd);
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) failInChild(plan.reportFd);
  execve(plan.argv->first(), plan.argv->get(), plan.environment->get());
  failInChild(plan.reportFd);
}

// The child's report: 0 when it reached its program (the pipe closed on exec), else its errno;
// ETIMEDOUT when it has not come by the deadline.
int readChildReport(int reportFd, std::chrono::steady_clock::time_point deadline) {
  int error = 0;
  size_t got = 0;
  while (got < sizeof error) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{reportFd, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000)));
    if (polled == 0) return ETIMEDOUT;
    ssize_t part = polled < 0 ? -1 : read(reportFd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (part == 0) return got == 0 ? 0 : EIO;
    if (part < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    got += static_cast<size_t>(part);
  }
  return error;
}

std::chrono::milliseconds startReportTimeout() {
  return std::chrono::milliseconds(std::max<long long>(settingInteger("process.startReportTimeoutMs", 10000), 0));
}

// Forks with every signal blocked, so no handler of the caller runs in the child before the reset.
std::optional<pid_t> forkAndRun(ChildPlan plan) {
  auto pipe = makePipe();
  if (!pipe) return std::nullopt;
  auto& [readEnd, writeEnd] = *pipe;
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
  if (int error = readChildReport(readEnd.get(), std::chrono::steady_clock::now() + startReportTimeout())) {
    if (error == ETIMEDOUT) kill(pid, SIGKILL);  // stuck before reaching its program
    waitForChild(pid, nullptr);
    setLastError(error == ETIMEDOUT ? kErrorServiceRequestTimeout : win32FromErrno(error));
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
  SpawnOptions options;
  options.ownSession = true;
  options.workingFolder = workingFolder;
  pid_t pid = 0;
  if (int error = spawnChild(arguments.get(), environ, options, pid)) {
    setLastError(win32FromErrno(error));
    return std::nullopt;
  }
  reapWhenDone(pid);
  return pid;
}

std::optional<pid_t> startProcessInAccountOf(pid_t accountOf, const std::vector<std::string>& argv,
                                             const std::string& workingFolder,
                                             std::optional<std::int64_t> creationTimeMs) {
  if (!isValidArgv(argv)) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  std::optional<ProcessHandle> process = ProcessHandle::open(accountOf);
  if (!process) return std::nullopt;
  return startProcessInAccountOf(*process, argv, workingFolder, creationTimeMs);
}

std::optional<pid_t> startProcessInAccountOf(const ProcessHandle& process, const std::vector<std::string>& argv,
                                             const std::string& workingFolder,
                                             std::optional<std::int64_t> creationTimeMs) {
  if (!isValidArgv(argv)) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  std::optional<ProcessInfo> target = process.read();
  if (!target) return std::nullopt;
  if (creationTimeMs && target->creationTimeMs != *creationTimeMs) {
    setLastError(kErrorInvalidParameter);  // another process took over the id
    return std::nullopt;
  }
  std::optional<Account> account = accountOfProcess(*target);
  if (!account) return std::nullopt;
  std::optional<std::map<std::string, std::string>> targetEnvironment = process.environment();
  if (!targetEnvironment) return std::nullopt;
  std::optional<UniqueFd> mountNamespace = mountNamespaceToJoin(process, *target);
  if (!mountNamespace) return std::nullopt;
  UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!null) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  std::string callerFolder = *mountNamespace && workingFolder.empty() ? callerWorkingFolder() : "/";
  CStringArray arguments(argv);
  CStringArray environment(environmentFor(*account, std::move(*targetEnvironment)));
  ChildPlan plan{};
  plan.account = &*account;
  plan.switchAccount = isOtherAccount(*account);
  plan.mountNamespaceFd = mountNamespace->get();
  plan.nullFd = null.get();
  plan.workingFolder = workingFolder.empty() ? nullptr : workingFolder.c_str();
  plan.callerFolder = callerFolder.c_str();
  plan.argv = &arguments;
  plan.environment = &environment;
  return forkAndRun(plan);
}

}  // namespace platform
