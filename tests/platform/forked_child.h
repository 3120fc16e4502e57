// A forked child process for cross-process tests, and a pipe to hear from it.
// The child runs a function and ends with _exit(its result), so no test machinery runs twice.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

namespace zjqtest {

// One pipe: the child writes single bytes, the parent reads them with a time limit.
class SignalPipe {
 public:
  SignalPipe() {
    if (pipe(fds_) != 0) std::abort();
  }
  ~SignalPipe() {
    closeEnd(fds_[0]);
    closeEnd(fds_[1]);
  }
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  void send(char byte) const {
    if (write(fds_[1], &byte, 1) != 1) _exit(90);
  }
  // The next byte, or nothing when none came within `limit` (or the writers are gone).
  std::optional<char> receive(std::chrono::milliseconds limit) const {
    pollfd entry{fds_[0], POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
    char byte = 0;
    if (read(fds_[0], &byte, 1) != 1) return std::nullopt;
    return byte;
  }

 private:
  static void closeEnd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int()>& body) {
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) _exit(body());
  }
  ~ForkedChild() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t pid() const { return pid_; }

  // The exit code, or 128 + the signal that ended it; -1 when it did not end within `limit`.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int raw = 0;
      pid_t done = waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (done < 0 || std::chrono::steady_clock::now() > deadline) return -1;
      usleep(2000);
    }
    return *status_;
  }

  void killWith(int signal) { kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace zjqtest
