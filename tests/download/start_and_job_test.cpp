// A download started and its segments fetched by one job's downloader each, as the engine's jobs
// fetch them: against nginx with a real file and its ETag, and against the fault server resetting
// the connection after some bytes, with the error manager deciding on each recorded failure.
#include "download/download_global_data.h"
#include "download/http_downloader.h"
#include "testpeers/faultserver/body_pattern.h"
#include "tests/download/download_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSegment = 0x10000;

class StartAndJobTest : public zjqtest::DownloadNetworkTest {
 protected:
  // Starts the download of `url` in segments of 64 KiB.
  void start(const std::string& url) {
    DownloadInput input = inputFor(url);
    input.targetFileName = "file.bin";
    input.settings.segmentSize = kSegment;
    ASSERT_TRUE(data.init(input));
    ASSERT_TRUE(data.initializeFileDownload()) << data.lastError().message;
    ASSERT_FALSE(data.preferences().singleStreamMode);
    data.createThreadActivity(1);
  }

  // One attempt of a job at segment `index`: a range request from the bytes it has, reads into the
  // segment's buffer, and a recorded error when it fails. True when the segment is complete.
  bool fetchSegment(std::uint32_t index, std::string& segment, std::uint64_t& received) {
    std::uint64_t start = data.rangeStart() + std::uint64_t{index} * kSegment;
    std::uint64_t size = std::min<std::uint64_t>(kSegment, data.rangeByteCount() - std::uint64_t{index} * kSegment);
    segment.resize(size);
    HttpDownloader downloader(clock);
    if (!downloader.init(data.session(), data.preferences()) ||
        !downloader.startRangeDownload(start + received, start + size - 1)) {
      data.recordError(downloader.getError());
      return false;
    }
    data.noteJobStart(0);
    for (;;) {
      std::uint32_t read = 0;
      ReadResult result = downloader.readData(segment.data() + received, read, static_cast<std::uint32_t>(size - received));
      if (result == READ_DATA) {
        received += read;
        data.noteThreadActivity(0);
        data.addToBytesReceived(read);
        continue;
      }
      data.noteJobEnd(0);
      if (result != READ_END || received != size) {
        data.recordError(downloader.getError());
        return false;
      }
      EXPECT_TRUE(data.outputFile().writeSegment(start - data.rangeStart(), segment.data(), static_cast<std::uint32_t>(size)));
      EXPECT_TRUE(data.resumeFile().writeSegmentBytes(index, static_cast<std::uint32_t>(size)));
      data.addReceivedBytes(0, static_cast<std::uint32_t>(size));
      return true;
    }
  }

  // Fetches every segment, retrying while the error manager says retry; the actions it took.
  std::vector<std::pair<ErrorAction, std::int32_t>> fetchAll() {
    std::vector<std::pair<ErrorAction, std::int32_t>> decisions;
    std::uint32_t segments = static_cast<std::uint32_t>((data.rangeByteCount() + kSegment - 1) / kSegment);
    for (std::uint32_t index = 0; index < segments; ++index) {
      std::string segment;
      std::uint64_t received = 0;
      while (!fetchSegment(index, segment, received)) {
        DownloadError error;
        DownloadErrorType type = ERROR_NONE;
        ErrorAction action = data.processErrors(&error, &type);
        decisions.emplace_back(action, error.code);
        if (action != ACTION_RETRY) return decisions;
      }
    }
    return decisions;
  }

  std::string finishedFile() {
    data.close();
    EXPECT_TRUE(data.renameToTarget("")) << data.lastError().message;
    return zjqtest::fileBytes(at("dl/file.bin"));
  }

  zjqtest::ScriptedClock clock;
  DownloadGlobalData data{clock};
};

TEST_F(StartAndJobTest, ARealFileWithItsETagArrivesWhole) {
  std::string source = servedFile("file.bin", 200000);  // three segments and a shorter fourth
  start(nginx().url("/file.bin"));
  zjqtest::OneRequest head(nginx().url("/file.bin"));
  std::uint64_t size = 0;
  std::string etag;
  ASSERT_TRUE(head.downloader.fetchFileSize(&size));
  ASSERT_TRUE(head.downloader.retrieveHeaderFromHttpRequest(HttpHeaderQuery::ETag, etag));
  EXPECT_EQ(data.headerMap().at("ETag"), etag);

  EXPECT_TRUE(fetchAll().empty());
  DownloadError error;
  DownloadErrorType type = ERROR_NONE;
  EXPECT_EQ(data.processErrors(&error, &type), ACTION_NONE);
  EXPECT_EQ(data.bytesReceived(), 200000u);
  std::uint32_t count = 0;
  ASSERT_TRUE(data.resumeFile().readSegmentBytes(3, kSegment, count));
  EXPECT_EQ(count, 200000u - 3 * kSegment);
  EXPECT_TRUE(finishedFile() == source);
}

TEST_F(StartAndJobTest, AConnectionResetAfterSomeBytesIsRetriedFromTheBytesAlreadyThere) {
  start(faults.url("/file.bin?size=150000&reset=30000"));
  std::size_t startRequests = faults.requests().size();
  std::vector<std::pair<ErrorAction, std::int32_t>> decisions = fetchAll();
  // Segment 0 (65536 bytes) needs three requests, as does segment 1; segment 2 (18928) one.
  const std::pair<ErrorAction, std::int32_t> retry{ACTION_RETRY, kEngineConnectionLost};
  EXPECT_EQ(decisions, (std::vector<std::pair<ErrorAction, std::int32_t>>(4, retry)));
  std::vector<std::string> seen = faults.requests();
  std::vector<std::string> ranges;
  for (std::size_t i = startRequests; i < seen.size(); ++i) {
    std::size_t at = seen[i].find("Range: bytes=");
    ranges.push_back(at == std::string::npos ? "none" : seen[i].substr(at + 13, seen[i].find('\n', at) - at - 13));
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"0-65535", "30000-65535", "60000-65535", "65536-131071",
                                               "95536-131071", "125536-131071", "131072-149999"}));
  EXPECT_TRUE(finishedFile() == faultserver::patternBytes(0, 150000));
}

TEST_F(StartAndJobTest, ThirteenResetsInARowWithoutDataPauseTheDownload) {
  start(faults.url("/file.bin?size=150000&reset=0&after=2"));
  std::vector<std::pair<ErrorAction, std::int32_t>> decisions = fetchAll();
  ASSERT_EQ(decisions.size(), 13u);
  EXPECT_EQ(std::count(decisions.begin(), decisions.end(), std::pair{ACTION_RETRY, kEngineConnectionLost}), 12);
  EXPECT_EQ(decisions.back(), (std::pair{ACTION_PAUSE, kEngineConnectionLost}));
}

}  // namespace
