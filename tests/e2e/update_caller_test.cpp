// The full update from an outside program that links the shared library alone (zjq-update-caller):
// the vendor-service double offers a package of a newer signed client, the caller's callback gets 0,
// the store holds the update's history and its event, and ZJQInvokerUtility then starts the new client.
#include "program_run.h"
#include "runtime/kv_store.h"
#include "testpeers/client/standin_record.h"
#include "tests/serviceclient/agent_fixture.h"
#include "tests/support/client_packages.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zjqtest::ClientFolderTemplate;
using zjqtest::ClientPackages;

const std::string kCaller = std::string(ZJQ_BUILD_DIR) + "/testpeers/update-caller/zjq-update-caller";
const std::string kInvoker = std::string(ZJQ_BUILD_DIR) + "/invoker/ZJQInvokerUtility";

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::optional<std::string> stored(const char* subdomain, const char* key) {
  PlxStoreReference store(plxGetStore(nullptr));
  return plxStoreGetText(store.get(), key, subdomain, 4096);
}

class UpdateCallerTest : public zjqtest::AgentTest {
 protected:
  // Made before any test's sandbox exists, so they live outside them.
  static void SetUpTestSuite() {
    ClientFolderTemplate::instance();
    ClientPackages::instance();
  }

  void SetUp() override {
    ASSERT_TRUE(ClientPackages::instance().ready()) << ClientPackages::instance().failure();
    recordFile_ = work() + "/client.record";
    setenv(zjqstandin::kRecordVariable, recordFile_.c_str(), 1);
  }
  void TearDown() override { unsetenv(zjqstandin::kRecordVariable); }

  fs::path clientFolder() const { return sandbox.root() / "opt" / "Zarvo" / "ZarvoJQClient"; }

  // The program's exit code and everything it printed.
  std::pair<std::optional<int>, std::string> run(const std::string& program, const std::vector<std::string>& arguments) {
    std::string output = work() + "/run-" + std::to_string(++runs_) + ".txt";
    zjqtest::ProgramRun child(program, arguments, output);
    EXPECT_TRUE(child.started());
    std::optional<int> exit = child.waitForExit(180s);
    return {exit, readText(output)};
  }

  std::string recordFile_;

 private:
  int runs_ = 0;
};

TEST_F(UpdateCallerTest, ACallerInstallsTheNewerClientThatTheInvokerThenStarts) {
  ClientFolderTemplate::instance().copyTo(clientFolder());
  std::unique_ptr<peers::VendorServicePeer> service =
      startService({"package = " + ClientPackages::instance().newer().string()}, &certs.trusted);
  writeSettings(ClientFolderTemplate::instance().trustSettings() + "serviceClient.mainHost = 127.0.0.1:" +
                std::to_string(service->port()) + "\ndownload.adaptorPollMs = 20\ninvoker.callbackPollMs = 20\n");

  auto [exit, output] = run(kCaller, {"120"});
  EXPECT_EQ(exit, std::optional<int>(0)) << output;
  EXPECT_EQ(output, "check 258\nstatus 0\n") << readText(work() + "/zarvojq.log");
  ASSERT_EQ(service->requests().size(), 1u);
  EXPECT_EQ(service->requests().front().route, "update");
  EXPECT_EQ(stored("PelkinDataUploadV2", "LastUpdateRequestStatus"), "Success,0");
  EXPECT_EQ(stored("postSelfUpdate", "status"), "successfull");
  EXPECT_EQ(stored("postSelfUpdate", "cause"), "none");
  EXPECT_TRUE(readText((clientFolder() / "ZarvoJQClient.exe").string()) ==
              readText((ClientPackages::instance().newerFolder() / "ZarvoJQClient.exe").string()))
      << "the client folder does not hold the newer client";

  auto [invokerExit, invokerOutput] =
      run(kInvoker, {"--appID=SKBK-12-WIN", "--appVersion=12.1.0.0", "--appProfileScope=user", "--appPath=/opt/sb"});
  EXPECT_EQ(invokerExit, std::optional<int>(0)) << invokerOutput;
  ASSERT_TRUE(zjqtest::waitUntil([&] { return !zjqstandin::readRecordFile(recordFile_).empty(); }, 30s))
      << readText(work() + "/zarvojq.log");
  std::vector<zjqstandin::Record> records = zjqstandin::readRecordFile(recordFile_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].program, "ZarvoJQClient.exe");
  EXPECT_EQ(records[0].version, ClientPackages::kNewerClientVersion);
}

}  // namespace
