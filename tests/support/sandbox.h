// A private folder tree for one test: ZARVOJQ_ROOT and TMPDIR point into it while it lives.
#pragma once

#include "platform/files/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zjqtest {

class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zjq-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::filesystem::create_directories(root_ / "tmp" / "account");
    // The account's own temp folder: nobody else may write it, whatever the umask.
    std::filesystem::permissions(root_ / "tmp" / "account", std::filesystem::perms::owner_all);
    setenv("ZARVOJQ_ROOT", root_.c_str(), 1);
    setenv("TMPDIR", temp().c_str(), 1);
    platform::reloadSettings();
  }
  ~Sandbox() {
    unsetenv("ZARVOJQ_ROOT");
    unsetenv("TMPDIR");
    platform::reloadSettings();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string temp() const { return (root_ / "tmp" / "account").string(); }

  // Writes the settings file of the sandbox and makes the process read it again.
  void writeSettings(const std::string& text) const {
    std::filesystem::path folder = root_ / "etc" / "opt" / "zarvo";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "zarvojq.conf") << text;
    // Whatever the umask: settings writable by others would be ignored.
    std::filesystem::permissions(folder / "zarvojq.conf", std::filesystem::perms(0644));
    platform::reloadSettings();
  }

 private:
  std::filesystem::path root_;
};

}  // namespace zjqtest
