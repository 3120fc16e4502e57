// Runs a program of the build as a child with extra environment variables, and collects its output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zjqtest {

inline std::string programInBuild(const char* relativePath) {
  return std::string(ZJQ_BUILD_DIR) + "/" + relativePath;
}

class ChildProcess {
 public:
  // Starts `argv`; `environment` entries override (an empty value removes the variable).
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      std::string text(*entry);
      std::string name = text.substr(0, text.find('='));
      if (!environment.count(name)) variables.push_back(text);
    }
    for (const auto& [name, value] : environment)
      if (!value.empty()) variables.push_back(name + "=" + value);
    std::vector<char*> envp = pointers(variables);
    std::vector<std::string> words = argv;
    std::vector<char*> args = pointers(words);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    readers_.emplace_back([this, fd = out[0]] { drain(fd, stdout_); });
    readers_.emplace_back([this, fd = err[0]] { drain(fd, stderr_); });
  }
  ~ChildProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (std::thread& reader : readers_)
      if (reader.joinable()) reader.join();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) const { kill(pid_, number); }

  // The exit code, -1 for a signal, -2 when the child is still running after `limit`.
  int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        for (std::thread& reader : readers_) reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
  }
  // Valid after waitForExit returned an exit.
  const std::string& out() const { return stdout_; }
  const std::string& err() const { return stderr_; }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }
  static void drain(int fd, std::string& into) {
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<size_t>(count));
    close(fd);
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  std::string stdout_, stderr_;
  std::vector<std::thread> readers_;
};

struct ProgramRun {
  int exitCode;
  std::string out;
  std::string err;
};

inline ProgramRun runProgram(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& environment = {}) {
  ChildProcess child(argv, environment);
  int exitCode = child.waitForExit();
  return {exitCode, child.out(), child.err()};
}

}  // namespace zjqtest
