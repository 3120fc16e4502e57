// ZSWService run as systemd runs it (NOTIFY_SOCKET) in a sandbox with a signed stand-in client folder,
// and products started as nobody; a copy of the service can list product names unique to the run, so
// that no other run's service reacts to this run's products and this run's service to none of theirs.
// The service and the products each have a variable of their own, so a launcher's record tells whose
// environment it got.
#pragma once

#include "platform/files/folders.h"
#include "program_run.h"
#include "testpeers/client/standin_record.h"
#include "tests/platform/forked_child.h"
#include "tests/platform/started_process.h"
#include "tests/service/datagram_socket.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zjqtest {

inline constexpr char kServiceVariable[] = "ZJQ_SERVICE_ONLY=of-the-service";
inline constexpr char kProductVariable[] = "ZJQ_PRODUCT_ONLY=of-the-product";

inline const std::string kBuild = ZJQ_BUILD_DIR;
inline const std::string kService = kBuild + "/service/ZSWService";

inline std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Pointers for exec into `texts`, null-terminated; made before a fork.
inline std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Waits until `done` holds or `limit` has passed; its last answer.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (done()) return true;
  return done();
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "starts products in another account: needs root";
    ASSERT_TRUE(notify_.bound());
    // Products and the launcher run as nobody from inside the sandbox.
    std::filesystem::permissions(sandbox_.root(), std::filesystem::perms(0755));
    std::string pki = (sandbox_.root() / "pki").string();
    std::string layoutScript = std::string(ZJQ_SOURCE_DIR) + "/testpeers/client/make-client-folder";
    ProgramRun layout(layoutScript, {"--build", kBuild, "--pki", pki, clientFolder()}, output());
    ASSERT_TRUE(layout.started());
    ASSERT_EQ(std::optional<int>(0), layout.waitForExit(std::chrono::seconds(120))) << readText(output());
    signingSettings_ = readText(pki + "/zarvojq.conf");
    writeSettings("");
    std::filesystem::create_directories(recordFolder());
    std::filesystem::permissions(recordFolder(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  }

  // The settings every service of the test reads when it starts, and `extra`.
  void writeSettings(const std::string& extra) {
    sandbox_.writeSettings(signingSettings_ + "service.journalSocket = " + sandbox_.temp() +
                           "/none.sock\nmonitor.checkPollMs = 50\n" + extra);
  }

  std::string clientFolder() const {
    return platform::folderPath(platform::Folder::CommonFiles) + "/Zarvo/ZarvoJQClient";
  }
  std::string output() const { return (sandbox_.root() / "program-output.txt").string(); }
  std::string recordFolder() const { return (sandbox_.root() / "records").string(); }
  std::string recordFile() const { return recordFolder() + "/launcher.record"; }
  std::string log() const { return readText(sandbox_.temp() + "/zarvojq.log") + readText(output()); }
  std::size_t launcherRuns() const { return zjqstandin::readRecordFile(recordFile()).size(); }

  // A copy of the built service (its library beside it) as "<folder>/ZSWService" whose compiled
  // product table names each of `productNames` (".exe" names of the table) as uniqueName(name).
  std::string serviceCopyListing(const std::vector<std::string>& productNames) {
    std::filesystem::path folder = sandbox_.root() / "service";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kBuild + "/updater/libZarvoJQUpdater.so", folder / "libZarvoJQUpdater.so");
    std::string program = readText(kService);
    for (const std::string& productName : productNames) {
      const std::string listed = "exe=\"" + productName + "\"";
      const std::string unique = "exe=\"" + uniqueName(productName) + "\"";
      std::size_t replaced = 0;
      for (std::size_t at = program.find(listed); at != std::string::npos; at = program.find(listed, at)) {
        program.replace(at, listed.size(), unique);
        ++replaced;
      }
      EXPECT_GT(replaced, 0u) << productName << " is not in the compiled table";
    }
    std::string path = (folder / "ZSWService").string();
    std::ofstream(path, std::ios::binary) << program;
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
  }

  // A name as long as `productName`, unique to this fixture.
  std::string uniqueName(const std::string& productName) {
    auto known = uniqueNames_.find(productName);
    if (known != uniqueNames_.end()) return known->second;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = "Q";
    while (name.size() + 4 < productName.size()) name += kLetters[random() % (sizeof kLetters - 1)];
    return uniqueNames_[productName] = name + ".exe";
  }

  // `program` (a ZSWService) with systemd's notify socket and kServiceVariable, its output in output().
  std::unique_ptr<ForkedChild> startService(const std::string& program = kService) {
    std::vector<std::string> argv{program};
    std::vector<std::string> environment{"NOTIFY_SOCKET=" + notify_.path(), kServiceVariable};
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    std::vector<char*> args = pointers(argv), envp = pointers(environment);
    std::string outputPath = output();
    return std::make_unique<ForkedChild>([&] {
      int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) return 91;
      execve(args[0], args.data(), envp.data());
      return 92;
    });
  }

  // Starts `program` and waits until it runs and monitors product starts; false with a failure added.
  std::unique_ptr<ForkedChild> startMonitoringService(const std::string& program = kService) {
    std::size_t monitoring = occurrences(log(), "Process Creation Monitoring enabled...");
    auto service = startService(program);
    std::vector<std::string> started = notificationsThrough("READY=1");
    EXPECT_TRUE(!started.empty() && started.back().starts_with("READY=1")) << log();
    EXPECT_TRUE(eventually(
        [&] { return occurrences(log(), "Process Creation Monitoring enabled...") > monitoring; },
        std::chrono::seconds(10)))
        << log();
    return service;
  }

  // SIGTERM, then the status messages through "STATUS=Stopped" and the exit code 0.
  void stopService(ForkedChild& service) {
    service.killWith(SIGTERM);
    std::vector<std::string> stopped = notificationsThrough("STATUS=Stopped");
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ("STATUS=Stopped, exit code 0", stopped.back());
    EXPECT_EQ(0, service.wait(std::chrono::seconds(10))) << log();
  }

  // A copy of sleep named `name` with the file version `version` (one per name and version).
  std::string productFile(const std::string& name, const std::string& version) {
    std::filesystem::path folder = sandbox_.root() / "products" / version;
    std::filesystem::create_directories(folder);
    std::string path = (folder / name).string();
    if (!std::filesystem::exists(path)) {
      std::filesystem::copy_file("/bin/sleep", path);
      ProgramRun stamp(kBuild + "/tools/stampversion/zjq-stampversion", {path, version}, output());
      EXPECT_EQ(std::optional<int>(0), stamp.waitForExit(std::chrono::seconds(30)));
      std::filesystem::permissions(path, std::filesystem::perms(0755));
    }
    return path;
  }

  // What a product runs with: kProductVariable and the record file of the launcher, which runs with
  // the product's environment.
  std::vector<std::string> productEnvironment() const {
    return {"PATH=/usr/bin:/bin", "HOME=/", "TMPDIR=/tmp", kProductVariable,
            std::string(zjqstandin::kRecordVariable) + "=" + recordFile()};
  }

  // The program at `path` started as nobody with productEnvironment() (it sleeps 120 s).
  std::unique_ptr<ForkedChild> startAsNobody(const std::string& path) {
    products_.push_back(path);
    std::vector<std::string> argv{path, "120"};
    std::vector<std::string> environment = productEnvironment();
    std::vector<char*> args = pointers(argv), envp = pointers(environment);
    return std::make_unique<ForkedChild>([&] {
      if (!becomeNobody()) return 93;
      execve(args[0], args.data(), envp.data());
      return 94;
    });
  }

  std::unique_ptr<ForkedChild> startProductAsNobody(const std::string& name, const std::string& version) {
    return startAsNobody(productFile(name, version));
  }

  // Status messages until one starts with `last` (or nothing comes for 10 s).
  std::vector<std::string> notificationsThrough(const std::string& last) {
    return notify_.receiveThrough(last, std::chrono::seconds(10));
  }

  Sandbox sandbox_;
  DatagramSocket notify_{(sandbox_.root() / "notify.sock").string()};
  std::vector<std::string> products_;

 private:
  std::string signingSettings_;
  std::map<std::string, std::string> uniqueNames_;
};

}  // namespace zjqtest
