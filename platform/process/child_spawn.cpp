#include "platform/process/child_spawn.h"

#include "platform/base/win_error.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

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

  int prepare(const SpawnOptions& options) {
    if (int error = prepareAttributes(options.ownSession)) return error;
    return prepareActions(options);
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  // Default signals and an empty mask: the service dispatcher keeps SIGTERM blocked, for one.
  int prepareAttributes(bool ownSession) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    flags |= ownSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    if (int error = posix_spawnattr_setflags(&attributes_, static_cast<short>(flags))) return error;
    if (int error = posix_spawnattr_setsigmask(&attributes_, &none)) return error;
    if (int error = posix_spawnattr_setsigdefault(&attributes_, &all)) return error;
    return ownSession ? 0 : posix_spawnattr_setpgroup(&attributes_, 0);
  }

  int prepareActions(const SpawnOptions& options) {
    if (int error = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
      return error;
    int output = options.outputFd >= 0
                     ? posix_spawn_file_actions_adddup2(&actions_, options.outputFd, STDOUT_FILENO)
                     : posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (output) return output;
    if (!options.keepStandardError) {
      if (int error = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO)) return error;
    }
    if (int error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) return error;
    if (options.workingFolder.empty()) return 0;
    return posix_spawn_file_actions_addchdir_np(&actions_, options.workingFolder.c_str());
  }

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

int spawnChild(const char* const* argv, const char* const* environment, const SpawnOptions& options, pid_t& pid) {
  SpawnSetup setup;
  if (int error = setup.prepare(options)) return error;
  return posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), const_cast<char* const*>(argv),
                     const_cast<char* const*>(environment));
}

pid_t waitForChild(pid_t pid, int* status, int flags) {
  pid_t done = 0;
  do {
    done = waitpid(pid, status, flags);
  } while (done < 0 && errno == EINTR);
  return done;
}

std::optional<std::pair<UniqueFd, UniqueFd>> makePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  return std::make_pair(UniqueFd(ends[0]), UniqueFd(ends[1]));
}

}  // namespace platform
