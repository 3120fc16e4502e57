// Download and serialization jobs run by a serializer thread and a pool of downloader threads, with
// their segments laid out as a download lays them out: files of several sizes from nginx in many
// segments and in one stream, compared with the served file, and the segment events.
#include "download/download_global_data.h"
#include "download/download_job.h"
#include "download/download_segment.h"
#include "download/file_serializer_job.h"
#include "download/worker_thread.h"
#include "download/worker_thread_pool.h"
#include "testpeers/faultserver/body_pattern.h"
#include "tests/download/download_network.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class JobsTest : public zjqtest::DownloadNetworkTest {
 protected:
  ~JobsTest() override {
    workers.clear();
    serializer.stopAndWait();
  }

  void start(const std::string& url, std::uint32_t segmentSize, bool singleStream) {
    DownloadInput input = inputFor(url);
    input.targetFileName = "file.bin";
    input.settings.segmentSize = segmentSize;
    input.settings.singleStream = singleStream;
    ASSERT_TRUE(data.init(input));
    ASSERT_TRUE(data.initializeFileDownload()) << data.lastError().message;
  }

  // One job per segment, or one job for a stream, as the manager makes them.
  void layOutJobs() {
    const std::uint64_t bytes = data.rangeByteCount();
    const std::uint32_t size = data.preferences().settings.segmentSize;
    DownloadSegment* segment = nullptr;
    if (bytes == 0 || data.preferences().singleStreamMode) {
      ASSERT_TRUE(data.segmentPool().reset(1));
      ASSERT_TRUE(data.segmentPool().createAndGetSegmentFromPool(0, &segment));
      ASSERT_TRUE(createAndAddDownloadingJob(data, segment, 0, 0, false));
      data.segmentsToDownload() = 1;
      return;
    }
    std::uint32_t segments = static_cast<std::uint32_t>((bytes + size - 1) / size);
    ASSERT_TRUE(data.segmentPool().reset(segments));
    for (std::uint32_t i = 0; i < segments; ++i) {
      std::uint64_t start = data.rangeStart() + std::uint64_t{i} * size;
      ASSERT_TRUE(data.segmentPool().createAndGetSegmentFromPool(i, &segment));
      segment->setRange(start, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, bytes - i * std::uint64_t{size})),
                        static_cast<std::int32_t>(i));
      ASSERT_TRUE(createAndAddDownloadingJob(data, segment, i, 0, false));
    }
    data.segmentsToDownload() = segments;
  }

  // Runs the jobs on `threads` downloader threads until no segment is left; the finished file.
  std::string runJobs(std::uint32_t threads) {
    layOutJobs();
    data.createThreadActivity(threads);
    EXPECT_TRUE(serializer.init(kSerializationQueue, &data) && serializer.run() && serializer.resume());
    EXPECT_TRUE(workers.createWorkers(threads));
    workers.activateAll();
    EXPECT_TRUE(zjqtest::waitUntil([&] { return data.segmentsToDownload() == 0; }, 120s));
    workers.clear();
    serializer.stopAndWait();
    data.close();
    EXPECT_TRUE(data.renameToTarget("")) << data.lastError().message;
    return zjqtest::fileBytes(at("dl/file.bin"));
  }

  zjqtest::ScriptedClock clock;
  DownloadGlobalData data{clock};
  WorkerThread serializer;
  WorkerThreadPool workers{data};
};

TEST_F(JobsTest, FilesOfEverySizeArriveWholeInSegmentsAndInOneStream) {
  constexpr std::uint32_t kSegment = 0x10000;
  struct Case {
    std::size_t size;
    bool singleStream;
  };
  std::vector<Case> cases;
  for (bool single : {false, true})
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2 * kSegment}, std::size_t{3 * kSegment + 4321},
                             std::size_t{0x500000}})
      cases.push_back({size, single});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, " << (c.singleStream ? "one stream" : "segments"));
    std::string source = servedFile("file.bin", c.size);
    std::error_code ignored;
    std::filesystem::remove_all(at("dl"), ignored);
    start(nginx().url("/file.bin"), kSegment, c.singleStream);
    std::string arrived = runJobs(4);
    EXPECT_EQ(arrived.size(), source.size());
    EXPECT_TRUE(arrived == source);
    EXPECT_EQ(data.progress().bytesWritten, c.size);
    if (c.singleStream && c.size > 0) {
      EXPECT_FALSE(data.headerMap().at("ETag").empty());
    }
  }
}

TEST_F(JobsTest, ASingleStreamResetPartWayStartsAgainAndArrivesWhole) {
  constexpr std::size_t kSize = 300000;
  for (std::size_t resetAt : {std::size_t{1000}, std::size_t{0x10000}, std::size_t{150000}}) {
    SCOPED_TRACE(testing::Message() << "reset after " << resetAt << " bytes");
    std::error_code ignored;
    std::filesystem::remove_all(at("dl"), ignored);
    std::string target = "/s" + std::to_string(resetAt) + ".bin?size=" + std::to_string(kSize) +
                         "&reset=" + std::to_string(resetAt) + "&times=1";
    start(faults.url(target), 0x10000, true);
    std::size_t before = faults.requests().size();
    std::string arrived = runJobs(1);
    EXPECT_TRUE(arrived == faultserver::patternBytes(0, kSize));
    std::vector<std::string> seen = faults.requests();
    std::size_t gets = 0;
    for (std::size_t i = before; i < seen.size(); ++i) gets += seen[i].rfind("GET ", 0) == 0;
    EXPECT_EQ(gets, 2u) << "the stream started once more after the reset";
  }
}

}  // namespace
