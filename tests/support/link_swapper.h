// Another account racing root for one name in a folder it may write: as fast as it can it moves away
// whatever stands at the name and puts a link to one of the victims there, then takes it away again.
// Victims are a folder and a file that root must never write into or change the mode of.
#pragma once

#include "tests/platform/forked_child.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace zjqtest {

// A folder and a file that must come out of a race unchanged.
class RaceVictims {
 public:
  explicit RaceVictims(const std::filesystem::path& under)
      : folder_(under / "victim-folder"), file_(under / "victim-file") {
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms(0755));
    std::ofstream(folder_ / "kept") << "victim";
    std::ofstream(file_) << "victim";
    std::filesystem::permissions(file_, std::filesystem::perms(0644));
  }
  std::vector<std::filesystem::path> targets() const { return {folder_, file_}; }

  // "" when both are as made; else what changed.
  std::string changes() const {
    std::string found;
    if (modeOf(folder_) != 0755) found += "the victim folder's mode changed; ";
    if (modeOf(file_) != 0644) found += "the victim file's mode changed; ";
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.insert(entry.path().filename());
    if (names != std::set<std::string>{"kept"}) found += "something was written into the victim folder; ";
    if (textOf(file_) != "victim" || textOf(folder_ / "kept") != "victim") found += "a victim file was written; ";
    return found;
  }

 private:
  static mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  static std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder_;
  std::filesystem::path file_;
};

class LinkSwapper {
 public:
  // Starts racing as `account` for `entry` (its folder must be one the account may write).
  LinkSwapper(const std::filesystem::path& entry, const std::vector<std::filesystem::path>& targets, uid_t account)
      : child_([&] { return race(entry, targets, account); }) {
    started_ = ready_.receive(std::chrono::seconds(10)).has_value();
  }
  bool started() const { return started_; }

 private:
  int race(const std::filesystem::path& entry, const std::vector<std::filesystem::path>& targets, uid_t account) {
    if (setgroups(0, nullptr) != 0 || setresgid(account, account, account) != 0 ||
        setresuid(account, account, account) != 0)
      return 91;
    ready_.send('r');
    const std::string moved = entry.string() + ".moved";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (unsigned round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
      // Whatever root made there goes aside (where the folder lets it), and a link takes its place.
      rename(entry.c_str(), (moved + std::to_string(round % 64)).c_str());
      symlink(targets[round % targets.size()].c_str(), entry.c_str());
      unlink(entry.c_str());
    }
    return 0;
  }

  SignalPipe ready_;
  ForkedChild child_;
  bool started_ = false;
};

}  // namespace zjqtest
