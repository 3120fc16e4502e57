/*
 * Runs systemctl as a child process and returns its standard output with its exit code. The
 * command line combines settings with the caller's arguments, the child writes into a pipe, and
 * one deadline is shared by draining that pipe and then waiting for the exit. On a time-out the
 * child's process group is killed and the child reaped before the error is reported.
 */
#include "platform/service/systemctl_command.h"

#include "platform/process/child_spawn.h"
#include "platform/files/folders.h"
#include "platform/files/settings.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// Unset, the root follows ZARVOJQ_ROOT; a value is taken as it stands ("/" is the running system).
std::string systemctlRoot() {
  // An empty setting counts as unset. Trailing slashes go because systemctlOffline compares with
  // exactly "/": "/srv/" becomes "/srv", while "//" stops at "/".
  std::string root = settingText("service.systemctlRoot", "");
  if (root.empty()) root = sandboxed("/");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLongestRun = std::chrono::hours(24);

// Rounds up, so 0.4 ms left waits 1 ms instead of spinning on zero. Never negative, which poll
// would take as no limit.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Reads `fd` to its end; false when the deadline passes first.
bool readAll(int fd, Clock::time_point deadline, std::string& text) {
  char buffer[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    int polled = poll(&ready, 1, millisecondsUntil(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return true;  // the exit wait still bounds the run
    if (polled == 0 && Clock::now() >= deadline) return false;
    if (polled == 0) continue;
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      return true;
    }
  }
}

// The exit code (-1 after a signal); nullopt when the deadline passes first.
std::optional<int> waitForExit(pid_t child, Clock::time_point deadline) {
  // The child is asked for before the clock is read, so one that has already ended is reported
  // even at the deadline.
  for (;;) {
    int status = 0;
    pid_t done = waitForChild(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The negative pid addresses the group the child leads. Killing comes first because a reaped pid
// could already belong to another process.
void killAndReap(pid_t child) {
  kill(-child, SIGKILL);
  waitForChild(child, nullptr);
}

}  // namespace

std::string systemctlProgram() { return settingText("service.systemctl", "/bin/systemctl"); }

bool systemctlOffline() { return systemctlRoot() != "/"; }

std::chrono::milliseconds systemctlTimeout() {
  return std::chrono::milliseconds(settingInteger("service.systemctlTimeoutMs", 30000));
}

std::optional<SystemctlResult> runSystemctl(const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeout) {
  // A negative timeout counts as zero, and the cap keeps the addition from overflowing.
  Clock::time_point deadline = Clock::now() + std::clamp<std::chrono::milliseconds>(timeout, {}, kLongestRun);
  std::vector<std::string> words{systemctlProgram()};
  if (systemctlOffline()) words.push_back("--root=" + systemctlRoot());
  words.insert(words.end(), arguments.begin(), arguments.end());
  // argv borrows the strings in words, so words must not change before the spawn.
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);

  auto pipe = makePipe();
  if (!pipe) return std::nullopt;
  auto& [readEnd, writeEnd] = *pipe;
  SpawnOptions options;
  options.outputFd = writeEnd.get();
  options.keepStandardError = true;
  pid_t child = 0;
  // Its own process group, so a time-out ends whatever it started.
  if (int error = spawnChild(argv.data(), environ, options, child)) {
    setLastError(win32FromErrno(error));
    return std::nullopt;
  }
  // The parent's copy must close, or readAll would never see the end of the output.
  writeEnd.reset();
  SystemctlResult result;
  std::optional<int> exitStatus;
  // Draining first keeps a child with much output from blocking on a full pipe.
  if (readAll(readEnd.get(), deadline, result.output)) exitStatus = waitForExit(child, deadline);
  if (!exitStatus) {
    killAndReap(child);
    setLastError(kErrorServiceRequestTimeout);
    return std::nullopt;
  }
  result.exitStatus = *exitStatus;
  return result;
}

}  // namespace platform
