// ELF fixtures for version tests: the stamping tool of the build (zjq-stampversion FILE VERSION),
// a program copy without a version, and a runner for binutils.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace zjqtest {

inline std::string stampToolPath() { return std::string(ZJQ_BUILD_DIR) + "/tools/stampversion/zjq-stampversion"; }

// Runs `arguments` (argv[0] looked up in PATH) and waits; true when it exited with 0.
inline bool runProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when the tool stamped `file` with `version`.
inline bool stampVersion(const std::string& file, const std::string& version) {
  return runProgram({stampToolPath(), file, version});
}

// A copy of a small ELF program of the system (it carries no package note) at `target`.
inline std::string copyOfElfProgram(const std::filesystem::path& target) {
  std::filesystem::copy_file("/bin/true", target, std::filesystem::copy_options::overwrite_existing);
  return target.string();
}

}  // namespace zjqtest
