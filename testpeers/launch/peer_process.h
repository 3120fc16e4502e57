// A peer program started by a test or a benchmark: its standard input is a pipe the peer may watch
// to end with its starter, its standard output a pipe to read from, its standard error a file.
// It is killed when its starting thread ends, and stopped (SIGTERM, then SIGKILL) when the handle goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace peers {

class PeerProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  PeerProcess(std::vector<std::string> argv, const std::string& errorFile);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of its standard output, or nothing when none comes within `limit`.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);

  // True while it runs; reaps it once it ended.
  bool running();

  // Its exit status once it ends within `limit` (-1 for a signal), or nothing.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  void stop();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int exited_ = -1;  // a pidfd: readable once the process ended
  std::optional<int> status_;
  std::string pending_;
};

}  // namespace peers
