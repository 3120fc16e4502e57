// The byte-range probe: which answers count as range support, and its retries within five tries
// and the time limit, against nginx and the fault server.
#include "download/http_downloader.h"
#include "tests/download/download_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zjqtest::OneRequest;

class ByteRangeProbeTest : public zjqtest::DownloadNetworkTest {
 protected:
  std::size_t getsSeen() {
    std::vector<std::string> seen = faults.requests();
    return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](const std::string& block) {
      return block.starts_with("GET ") && block.find("Range: bytes=") != std::string::npos;
    }));
  }
};

TEST_F(ByteRangeProbeTest, ARealFileServerPassesAndServersThatIgnoreOrMislabelRangesFail) {
  servedFile("file.bin", 50000);
  OneRequest real(nginx().url("/file.bin"));
  EXPECT_TRUE(real.downloader.checkByteRangeSupport(50000, true));

  OneRequest ignoring(faults.url("/f?size=50000&ranges=ignore"));
  EXPECT_FALSE(ignoring.downloader.checkByteRangeSupport(50000, true));
  OneRequest shifted(faults.url("/f?size=50000&ranges=shifted"));
  EXPECT_FALSE(shifted.downloader.checkByteRangeSupport(50000, true));
  OneRequest honest(faults.url("/f?size=50000"));
  EXPECT_TRUE(honest.downloader.checkByteRangeSupport(50000, true));
  EXPECT_EQ(getsSeen(), 3u);
}

TEST_F(ByteRangeProbeTest, AFileOfOneByteNeedsNoRangeRequest) {
  OneRequest request(faults.url("/f?size=1"));
  EXPECT_TRUE(request.downloader.checkByteRangeSupport(1, false));
  std::vector<std::string> seen = faults.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].starts_with("HEAD ")) << seen[0];
}

TEST_F(ByteRangeProbeTest, AnInvalidAnswerIsTriedAgainAfterAPause) {
  OneRequest request(faults.url("/f?size=1000&garbage=1&after=1&times=1"));
  EXPECT_TRUE(request.downloader.checkByteRangeSupport(1000, true));
  EXPECT_EQ(getsSeen(), 2u);
  EXPECT_EQ(request.clock.sleeps, std::vector<std::chrono::milliseconds>{100ms});
}

TEST_F(ByteRangeProbeTest, RetriesEndAfterFiveTries) {
  OneRequest request(faults.url("/f?size=1000&garbage=1&after=1"));
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(request.downloader.checkByteRangeSupport(1000, true));
  EXPECT_EQ(getsSeen(), 5u);
  EXPECT_EQ(request.clock.sleeps.size(), 5u);
  std::vector<std::string> warnings = log.newMessages("[WARN]");
  ASSERT_GE(warnings.size(), 2u);
  EXPECT_EQ(warnings[warnings.size() - 2],
            "Byte-Range Call: Retry Count: 5 reached for byte and total time taken in seconds is 0");
  EXPECT_EQ(warnings.back(), "Byte-Range Call: failed to check byte range for network");
}

TEST_F(ByteRangeProbeTest, NoTryStartsAfterTheTimeLimit) {
  OneRequest request(faults.url("/f?size=1000&garbage=1&after=1"));
  request.clock.sleepAdvance = 61s;
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(request.downloader.checkByteRangeSupport(1000, true));
  EXPECT_EQ(getsSeen(), 2u);
  std::vector<std::string> warnings = log.newMessages("[WARN]");
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Byte-Range Call: Retry Count: 2 reached for byte and total time taken in seconds is 122"),
            warnings.end());
}

TEST_F(ByteRangeProbeTest, AnErrorStatusMeansNoRangeSupportWithoutRetry) {
  // The HEAD before it is the first request of the target; the range request gets the 416.
  OneRequest request(faults.url("/f?size=1000&status=416&after=1"));
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(request.downloader.checkByteRangeSupport(1000, true));
  EXPECT_EQ(getsSeen(), 1u);
  std::vector<std::string> lines = log.newMessages("[INFO]");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "failed to get the byte range response server. It means byte range is not supported."),
            lines.end());
  EXPECT_TRUE(request.clock.sleeps.empty());
}

}  // namespace
