// A downloading process killed at a random moment and run again with the same input, twenty times:
// the resume file (or a fresh start) makes every file identical to the one served.
#include "testpeers/launch/peer_process.h"
#include "tests/download/download_network.h"
#include "tests/support/sha256.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class KillAndRerunTest : public zjqtest::DownloadNetworkTest {
 protected:
  std::vector<std::string> command(const std::string& url, const std::string& target) const {
    return {ZJQ_BUILD_DIR "/tools/download/zjq-download", "--threads", "8", "--segment", "1048576", url, target};
  }

  // Runs the download to its end; its exit status.
  int runToEnd(const std::string& url, const std::string& target) {
    peers::PeerProcess process(command(url, target), at("download-errors.txt"));
    if (!zjqtest::waitUntil([&] { return !process.running(); }, 120s)) return -2;
    return process.wait(0ms).value_or(-2);
  }
};

TEST_F(KillAndRerunTest, TwentyKilledDownloadsRunAgainEndIdentical) {
  constexpr std::size_t kSize = 24u << 20;
  const std::string served = zjqtest::sha256Of(servedFile("file.bin", kSize));
  const std::string url = nginx().url("/file.bin");

  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(runToEnd(url, at("clean/file.bin")), 0) << zjqtest::fileBytes(at("download-errors.txt"));
  auto clean = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_EQ(zjqtest::sha256OfFile(at("clean/file.bin")), served);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> moment(0, clean.count());
  int killedBeforeTheEnd = 0;
  for (int run = 0; run < 20; ++run) {
    std::string target = at("run" + std::to_string(run) + "/file.bin");
    {
      peers::PeerProcess process(command(url, target), at("download-errors.txt"));
      // Not a synchronisation: the moment of the kill is the point of the test.
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      kill(process.pid(), SIGKILL);
      ASSERT_TRUE(zjqtest::waitUntil([&] { return !process.running(); }, 30s)) << "run " << run << " lives on";
    }
    if (!fs::exists(target)) {
      ++killedBeforeTheEnd;
      ASSERT_EQ(runToEnd(url, target), 0) << "run " << run << ": " << zjqtest::fileBytes(at("download-errors.txt"));
    }
    EXPECT_EQ(zjqtest::sha256OfFile(target), served) << "run " << run;
    EXPECT_FALSE(fs::exists(target + ".vrmdownload")) << "run " << run;
    fs::remove_all(fs::path(target).parent_path());
  }
  EXPECT_GT(killedBeforeTheEnd, 0) << "every kill came too late to test anything";
}

}  // namespace
