// Helpers for tests of started processes: the records they leave, their end, a `nobody` stand-in.
#pragma once

#include "platform/process/process_list.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zjqtest {

inline constexpr uid_t kNobody = 65534;

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The file's lines once it exists (the scripts move it into place when complete).
inline std::optional<std::vector<std::string>> awaitRecord(
    const std::filesystem::path& path, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return linesOf(text.str());
}

// True once the process is gone altogether: ended and reaped, no zombie left.
inline bool vanishes(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::filesystem::exists("/proc/" + std::to_string(pid))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Makes this (forked, root) process `nobody` with the supplementary `groups`; false when it may not.
inline bool becomeNobody(const std::vector<gid_t>& groups = {}) {
  return setgroups(groups.size(), groups.data()) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

// In a forked (root) child: a mount namespace of its own in which an empty tmpfs covers `folder`, as
// a private /tmp or a per-user mount does; false when it may not be made.
inline bool coverWithPrivateTmpfs(const std::filesystem::path& folder) {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("zjq-test", folder.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

inline int sleepForAMinute() {
  execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
  return 2;
}

// The body of a forked child standing in for a user's program: becomes `nobody` and sleeps.
inline int sleepAsNobody() { return becomeNobody() ? sleepForAMinute() : 1; }

// True while `pid` waits in a sleep call: an exec before it is over, arguments and environment included
// (the exe link changes before the new program's environment is in place). Needs root for others' processes.
inline bool waitsInSleepCall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return in >> call && (call == SYS_clock_nanosleep || call == SYS_nanosleep);
}

// True once `pid` sleeps in sleep as `account` (see sleepAsNobody); false after `limit` or when it is gone.
inline bool awaitNobodySleeper(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10),
                               uid_t account = kNobody) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto info = platform::readProcess(pid);
    if (!info) return false;
    if (info->realUid == account && info->exeName == "sleep" && waitsInSleepCall(pid)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace zjqtest
