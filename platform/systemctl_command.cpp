#include "platform/systemctl_command.h"

#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
  std::string root = settingText("service.systemctlRoot", "");
  if (root.empty()) root = sandboxed("/");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // Output into `outputFd`, no input, and the signal state of a fresh process: the service
  // dispatcher keeps SIGTERM blocked, which a child would otherwise inherit.
  void prepare(int outputFd) {
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setpgroup(&attributes_, 0);  // its own group: a time-out ends whatever it started
    posix_spawnattr_setflags(&attributes_,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLongestRun = std::chrono::hours(24);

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
  for (;;) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void killAndReap(pid_t child) {
  kill(-child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string systemctlProgram() { return settingText("service.systemctl", "/bin/systemctl"); }

bool systemctlOffline() { return systemctlRoot() != "/"; }

std::chrono::milliseconds systemctlTimeout() {
  return std::chrono::milliseconds(settingInteger("service.systemctlTimeoutMs", 30000));
}

std::optional<SystemctlResult> runSystemctl(const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + std::clamp<std::chrono::milliseconds>(timeout, {}, kLongestRun);
  std::vector<std::string> words{systemctlProgram()};
  if (systemctlOffline()) words.push_back("--root=" + systemctlRoot());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  SpawnSettings settings;
  settings.prepare(writeEnd.get());
  pid_t child = 0;
  int error = posix_spawn(&child, argv[0], settings.actions(), settings.attributes(), argv.data(), environ);
  if (error != 0) {
    setLastError(win32FromErrno(error));
    return std::nullopt;
  }
  writeEnd.reset();
  SystemctlResult result;
  std::optional<int> exitStatus;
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
