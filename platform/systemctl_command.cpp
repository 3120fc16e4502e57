#include "platform/systemctl_command.h"

#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      return text;
    }
  }
}

int waitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string systemctlProgram() { return settingText("service.systemctl", "/bin/systemctl"); }

bool systemctlOffline() { return systemctlRoot() != "/"; }

std::optional<SystemctlResult> runSystemctl(const std::vector<std::string>& arguments) {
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
  result.output = readAll(readEnd.get());
  result.exitStatus = waitForExit(child);
  return result;
}

}  // namespace platform
