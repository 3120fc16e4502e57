// Client packages for the full update, made once per test program beside the client folder template:
// Info-ZIP zip archives of a newer client folder signed with the template's signing material, one
// cut short so it cannot be unpacked, and one whose second file cannot be moved into an installed
// client folder.
#pragma once

#include "tests/support/client_folder.h"
#include "tests/support/zip_archives.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zjqtest {

class ClientPackages {
 public:
  // Newer than the template's client (ClientFolderTemplate::kClientVersion).
  static constexpr const char* kNewerClientVersion = "6.5.0.8";

  // Made on first use, after the template: call it before a test's sandbox exists.
  static const ClientPackages& instance() {
    static ClientPackages made;
    return made;
  }
  ~ClientPackages() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  ClientPackages(const ClientPackages&) = delete;
  ClientPackages& operator=(const ClientPackages&) = delete;

  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

  // The complete newer client folder the packages were made from.
  std::filesystem::path newerFolder() const { return root_ / "newer"; }
  // The whole newer folder.
  std::filesystem::path newer() const { return root_ / "ZarvoJQClient.zip"; }
  // The first half of it: no central directory.
  std::filesystem::path truncated() const { return root_ / "truncated" / "ZarvoJQClient.zip"; }
  // The newer client, then "cef.pak/extra.txt": "cef.pak" is a file in an installed folder, so the
  // second move fails after the first has replaced the client.
  std::filesystem::path failingMove() const { return root_ / "failing-move" / "ZarvoJQClient.zip"; }

 private:
  ClientPackages() {
    const ClientFolderTemplate& source = ClientFolderTemplate::instance();
    if (!source.ready()) {
      failure_ = "no client folder template: " + source.failure();
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "zjq-client-packages-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      failure_ = "cannot make a folder for the client packages";
      return;
    }
    root_ = pattern;
    std::string command = "'" ZJQ_SOURCE_DIR "/testpeers/client/make-client-folder' --build '" ZJQ_BUILD_DIR
                          "' --pki '" +
                          source.pki().string() + "' --client-version " + kNewerClientVersion +
                          " --launcher-version 6.4.0.40 '" + newerFolder().string() + "' >'" +
                          (root_ / "newer.out").string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
      failure_ = "make-client-folder failed: " + readAll(root_ / "newer.out");
      return;
    }
    zip(newerFolder(), newer(), {"."});
    if (!ready()) return;

    std::filesystem::create_directories(truncated().parent_path());
    std::string whole = readAll(newer());
    std::ofstream(truncated(), std::ios::binary) << whole.substr(0, whole.size() / 2);

    std::filesystem::path moveFolder = root_ / "failing-move-content";
    std::filesystem::create_directories(moveFolder / "cef.pak");
    std::filesystem::copy_file(newerFolder() / "ZarvoJQClient.exe", moveFolder / "ZarvoJQClient.exe");
    std::ofstream(moveFolder / "cef.pak" / "extra.txt") << "a file below a name the installed folder has as a file\n";
    std::filesystem::create_directories(failingMove().parent_path());
    zip(moveFolder, failingMove(), {"ZarvoJQClient.exe", "cef.pak"});
  }

  void zip(const std::filesystem::path& folder, const std::filesystem::path& archive,
           const std::vector<std::string>& entries) {
    std::vector<std::string> arguments{"-r", "-q", "-X", archive.string()};
    arguments.insert(arguments.end(), entries.begin(), entries.end());
    std::string output = (root_ / "zip.out").string();
    if (runZip(folder.string(), arguments, output) != 0) failure_ = "zip failed: " + readAll(output);
  }

  static std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path root_;
  std::string failure_;
};

}  // namespace zjqtest
