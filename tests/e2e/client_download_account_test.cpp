// The client download through the library's export from a C program that runs in an account which
// may write the temporary file an earlier attempt left, but not the target folder: the download
// goes through, the rename fails, and the export answers 15, never 0.
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/launch/nginx_peer.h"
#include "tests/platform/forked_child.h"
#include "tests/platform/started_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kCaller = std::string(ZJQ_BUILD_DIR) + "/tests/e2e/tyx-caller/zjq-tyx-caller";

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `text` as the UTF-16LE bytes the engine log holds (ASCII only).
std::string utf16Bytes(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += {c, '\0'};
  return bytes;
}

void ownBy(const fs::path& path, uid_t account, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), account, account), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(ClientDownloadAccountTest, ARenameTheAccountMayNotMakeAnswers15AndLeavesTheFileUnnamed) {
  if (geteuid() != 0) GTEST_SKIP() << "running the caller in another account needs root";
  zjqtest::Sandbox sandbox;
  const fs::path root = sandbox.root();
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  sandbox.writeSettings("download.adaptorPollMs = 100\n");
  fs::create_directories(root / "www");
  fs::create_directories(root / "nginx");
  constexpr std::size_t kSize = 300000;
  const std::string served = faultserver::patternBytes(0, kSize);
  std::ofstream(root / "www/client.zip", std::ios::binary) << served;
  peers::NginxPeer nginx((root / "www").string(), (root / "nginx").string());

  // The account's own temp folder; a target folder it may only read, holding the temporary file
  // of an earlier attempt that it may write.
  const fs::path temp = root / "nobody-tmp";
  fs::create_directories(temp);
  ASSERT_NO_FATAL_FAILURE(ownBy(temp, zjqtest::kNobody, 0700));
  const fs::path folder = root / "dl";
  fs::create_directories(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  std::ofstream(folder / "client.zip.vrmdownload").flush();
  ASSERT_NO_FATAL_FAILURE(ownBy(folder / "client.zip.vrmdownload", zjqtest::kNobody, 0644));

  const std::string output = (root / "caller.txt").string();
  std::vector<std::string> texts = {kCaller, "download", nginx.url("/client.zip"), (folder / "client.zip").string()};
  std::vector<std::string> environment = {"ZARVOJQ_ROOT=" + root.string(), "TMPDIR=" + temp.string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  for (std::string& text : texts) argv.push_back(text.data());
  for (std::string& text : environment) envp.push_back(text.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  zjqtest::ForkedChild caller([&] {
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || !zjqtest::becomeNobody()) return 90;
    execve(argv[0], argv.data(), envp.data());
    return 91;
  });
  ASSERT_EQ(caller.wait(60s), 0) << "90: no account switch, 91: no exec\n" << fileText(output);

  const std::string printed = fileText(output);
  EXPECT_NE(printed.find("\nstatus 15\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("log 4 Client download failed with error : -999\n"), std::string::npos) << printed;
  EXPECT_FALSE(fs::exists(folder / "client.zip"));
  EXPECT_EQ(zjqtest::sha256OfFile((folder / "client.zip.vrmdownload").string()), zjqtest::sha256Of(served))
      << "the download itself went through";
  const std::string engineLog = fileText(temp / "VandrelApp/BXT/ZarvoDownload/DLM.log");
  EXPECT_NE(engineLog.find(utf16Bytes("Failed to rename file from " + folder.string() + "/client.zip.vrmdownload")),
            std::string::npos);
}

}  // namespace
