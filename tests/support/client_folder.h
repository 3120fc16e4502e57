// A complete client folder laid out once per test program by make-client-folder, signed and unsigned,
// and a helper around client folders and the input files written for the client.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zjqtest {

class ClientFolderTemplate {
 public:
  // The client's file version; unlike the launcher (6.4.0.40) it differs from the updater's version.
  static constexpr const char* kClientVersion = "6.5.0.7";

  // Made on first use: call it before a test's sandbox exists, so the template lives outside it.
  static const ClientFolderTemplate& instance() {
    static ClientFolderTemplate made;
    return made;
  }
  ~ClientFolderTemplate() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  ClientFolderTemplate(const ClientFolderTemplate&) = delete;
  ClientFolderTemplate& operator=(const ClientFolderTemplate&) = delete;

  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  std::filesystem::path folder() const { return root_ / "signed"; }
  std::filesystem::path unsignedCopyOf(const std::string& name) const { return root_ / "unsigned" / name; }
  std::filesystem::path pki() const { return root_ / "pki"; }

  // The settings that make the code-signature check trust the template's signing material.
  std::string trustSettings() const {
    std::ifstream in(pki() / "zarvojq.conf");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Copies the complete signed folder to `target` (its parent is made when missing).
  void copyTo(const std::filesystem::path& target) const {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy(folder(), target, std::filesystem::copy_options::recursive);
  }

 private:
  ClientFolderTemplate() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zjq-client-template-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      failure_ = "cannot make a template folder";
      return;
    }
    root_ = pattern;
    const std::string versions = std::string("--client-version ") + kClientVersion + " --launcher-version 6.4.0.40";
    layOut("signed", versions);
    if (ready()) layOut("unsigned", versions + " --no-signatures");
  }

  void layOut(const std::string& name, const std::string& options) {
    std::string command = "'" ZJQ_SOURCE_DIR "/testpeers/client/make-client-folder' --build '" ZJQ_BUILD_DIR
                          "' --pki '" +
                          pki().string() + "' " + options + " '" + (root_ / name).string() + "' >'" +
                          (root_ / (name + ".out")).string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::ifstream output(root_ / (name + ".out"));
      failure_ = "make-client-folder failed: " +
                 std::string(std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>());
    }
  }

  std::filesystem::path root_;
  std::string failure_;
};

// The input files written for the client ("zarvojq_*") in `folder`; none when it is missing.
inline std::vector<std::string> inputFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.path().filename().string().starts_with("zarvojq_")) files.push_back(entry.path().string());
  return files;
}

}  // namespace zjqtest
