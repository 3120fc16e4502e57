// The start of a download against nginx and the fault server: the size and ETag probe with its
// retries, the single-stream decisions, the part of the file, the resume decision, the folder and
// files, the rename and the clean-up.
#include "download/download_global_data.h"
#include "download/vrmd_file_manager.h"
#include "runtime/wide_path.h"
#include "tests/download/download_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kSegment = 0x10000;

class DownloadStartTest : public zjqtest::DownloadNetworkTest {
 protected:
  std::size_t headsSeen() {
    std::vector<std::string> seen = faults.requests();
    return static_cast<std::size_t>(
        std::count_if(seen.begin(), seen.end(), [](const std::string& block) { return block.starts_with("HEAD "); }));
  }

  DownloadInput nginxInput(std::size_t size) {
    servedFile("file.bin", size);
    DownloadInput input = inputFor(nginx().url("/file.bin"));
    input.settings.segmentSize = kSegment;
    return input;
  }

  // The ETag nginx sends for `path`.
  std::string nginxETag(const std::string& path) {
    zjqtest::OneRequest head(nginx().url(path));
    std::uint64_t size = 0;
    std::string etag;
    EXPECT_TRUE(head.downloader.fetchFileSize(&size));
    EXPECT_TRUE(head.downloader.retrieveHeaderFromHttpRequest(HttpHeaderQuery::ETag, etag));
    return etag;
  }

  ResumeHeaders resumeHeaders(const std::string& path) {
    VRMDFileManager file;
    ResumeHeaders headers;
    EXPECT_TRUE(file.open(path));
    EXPECT_TRUE(file.isValid());
    EXPECT_TRUE(file.readHeaders(headers));
    return headers;
  }

  zjqtest::ScriptedClock clock;
};

TEST_F(DownloadStartTest, AStartAgainstARealFileKeepsItsSizeAndETagAndPreparesBothFiles) {
  DownloadInput input = nginxInput(300000);
  DownloadGlobalData data(clock);
  zjqtest::EventRecorder events;
  data.addEventCallback(EVENT_ETAG, &events);
  ASSERT_TRUE(data.init(input));
  ASSERT_TRUE(data.initializeFileDownload()) << data.lastError().message;

  std::string etag = nginxETag("/file.bin");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(data.remoteFileSize(), 300000u);
  EXPECT_EQ(data.headerMap().at("ETag"), etag);
  ASSERT_EQ(events.events.size(), 1u);
  std::u16string text = vosk::wideOf("The value of ETAG for the file is " + etag);
  EXPECT_EQ(events.events[0].data, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  EXPECT_FALSE(data.preferences().singleStreamMode);
  EXPECT_TRUE(data.preferences().freshDownload);
  EXPECT_EQ(data.rangeStart(), 0u);
  EXPECT_EQ(data.rangeByteCount(), 300000u);
  EXPECT_EQ(data.progress().state, STOPPED_STATE);

  EXPECT_EQ(data.temporaryPath(), at("dl/file.bin.vrmdownload"));
  EXPECT_EQ(data.resumePath(), at("dl/file.bin.vrmdownload.vrmd"));
  EXPECT_EQ(fs::file_size(data.temporaryPath()), 300000u);
  EXPECT_EQ(resumeHeaders(data.resumePath()),
            (ResumeHeaders{{"DOWNLOAD_START_ADDRESS", "0"}, {"ETAG", etag}, {"FILE_SIZE", "300000"},
                           {"NO_Of_BYTES_TO_DOWNLOAD", "300000"}, {"SEGMENT_SIZE", "65536"},
                           {"SERVER_PATH", nginx().url("/file.bin")}}));
  std::string written = "bytes of the file";
  EXPECT_TRUE(data.outputFile().writeSegment(1000, written.data(), static_cast<std::uint32_t>(written.size())));

  // The engine made the folder: the clean-up takes it away with everything in it.
  data.close();
  data.cleanupOutput();
  EXPECT_FALSE(fs::exists(at("dl")));
}

TEST_F(DownloadStartTest, TheCallersSingleStreamSendsNoRequestAndKeepsNoResumeFile) {
  DownloadInput input = inputFor(faults.url("/f?size=5000"));
  input.targetFileName = "one.bin";
  input.settings.singleStream = true;
  DownloadGlobalData data(clock);
  zjqtest::EventRecorder events;
  data.addEventCallback(EVENT_ETAG, &events);
  ASSERT_TRUE(data.init(input));
  ASSERT_TRUE(data.initializeFileDownload()) << data.lastError().message;
  EXPECT_TRUE(faults.requests().empty());
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(data.preferences().singleStreamMode);
  EXPECT_TRUE(data.clientSingleStream());
  EXPECT_EQ(data.rangeByteCount(), 0u);
  EXPECT_EQ(fs::file_size(at("dl/one.bin.vrmdownload")), 0u);
  EXPECT_FALSE(fs::exists(at("dl/one.bin.vrmdownload.vrmd")));
}

TEST_F(DownloadStartTest, AnUnknownSizeOrAServerWithoutRangesMeansOneStream) {
  struct Case {
    const char* target;
    std::uint64_t size;
    std::size_t requests;  // the HEAD, and the range probe when the size is known
  };
  for (Case c : {Case{"/chunked?size=5000&body=chunked", 0, 1}, Case{"/ignoring?size=5000&ranges=ignore", 5000, 2},
                 Case{"/serving?size=5000", 5000, 2}}) {
    SCOPED_TRACE(c.target);
    std::size_t before = faults.requests().size();
    DownloadGlobalData data(clock);
    ASSERT_TRUE(data.init(inputFor(faults.url(c.target), c.target + 1)));
    ASSERT_TRUE(data.initializeFileDownload()) << data.lastError().message;
    EXPECT_EQ(data.remoteFileSize(), c.size);
    EXPECT_EQ(data.preferences().singleStreamMode, c.size == 0 || std::string(c.target).find("ignore") != std::string::npos);
    EXPECT_EQ(faults.requests().size() - before, c.requests);
    EXPECT_EQ(fs::exists(data.resumePath()), !data.preferences().singleStreamMode);
  }
}

struct PartCase {
  std::uint64_t start;
  std::uint64_t count;
  bool ranges;  // the server serves ranges
  std::int32_t error;
  std::uint64_t rangeStart = 0;
  std::uint64_t rangeCount = 0;
};

TEST_F(DownloadStartTest, ThePartToDownloadMustLieInTheFileAndNeedsRanges) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const PartCase cases[] = {
      {0, 0, true, 0, 0, 1000},
      {100, 0, true, 0, 100, 900},
      {100, 900, true, 0, 100, 900},
      {999, 1, true, 0, 999, 1},
      {100, 901, true, kEngineInvalidInput},
      {1000, 0, true, kEngineInvalidInput},
      {kMax - 5, 10, true, kEngineInvalidInput},
      {5, kMax, true, kEngineInvalidInput},
      {0, 1000, false, 0, 0, 1000},
      {0, 0, false, 0, 0, 1000},
      {100, 0, false, kEnginePartDownloadNotPossible},
      {0, 999, false, kEnginePartDownloadNotPossible},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " count " + std::to_string(c.count) + (c.ranges ? "" : " no ranges"));
    DownloadInput input = inputFor(faults.url(c.ranges ? "/part?size=1000" : "/part?size=1000&ranges=ignore"));
    input.settings.startAddress = c.start;
    input.settings.bytesToDownload = c.count;
    DownloadGlobalData data(clock);
    ASSERT_TRUE(data.init(input));
    bool started = data.initializeFileDownload();
    EXPECT_EQ(started, c.error == 0);
    if (!started) {
      EXPECT_EQ(data.lastError().code, c.error);
      EXPECT_TRUE(data.lastError().recoverable);
      continue;
    }
    EXPECT_EQ(data.rangeStart(), c.rangeStart);
    EXPECT_EQ(data.rangeByteCount(), c.rangeCount);
    EXPECT_EQ(fs::file_size(data.temporaryPath()), c.rangeCount);
    data.close();
    data.cleanupOutput();
  }
}

TEST_F(DownloadStartTest, TheCallersModesReachThePreferences) {
  struct Case {
    bool noRetrial;
    std::uint32_t maxRetryAfter;
    std::uint32_t retryAfterMaximum;
  };
  for (Case c : {Case{true, 90, 90}, Case{false, 0, 60}, Case{false, 60, 60}, Case{false, 5, 5}}) {
    SCOPED_TRACE(c.maxRetryAfter);
    DownloadInput input = inputFor(faults.url("/modes?size=100"));
    input.settings.noRetrialOnHttpErrors = c.noRetrial;
    input.settings.maxRetryAfterSeconds = c.maxRetryAfter;
    DownloadGlobalData data(clock);
    ASSERT_TRUE(data.init(input));
    ASSERT_TRUE(data.initializeFileDownload());
    EXPECT_EQ(data.preferences().noRetrialMode, c.noRetrial);
    EXPECT_EQ(data.preferences().retryAfterMaximum, c.retryAfterMaximum);
  }
}

struct SizeProbeCase {
  const char* name;
  std::string target;
  std::chrono::milliseconds sleepAdvance;
  bool started;
  std::size_t heads;
  std::int32_t code;
};

TEST_F(DownloadStartTest, TheSizeProbeIsTriedAgainOnlyForRetryErrorsFiveTimesWithinTheLimit) {
  const SizeProbeCase cases[] = {
      {"two 503s", "/p1?size=1000&status=503&times=2", 0ms, true, 3, 0},
      {"an answer that is not HTTP", "/p2?size=1000&garbage=1&times=1", 0ms, true, 2, 0},
      {"a 404", "/p3?size=1000&status=404", 0ms, false, 1, kEngineNotFound},
      {"a 401", "/p4?size=1000&status=401", 0ms, false, 1, kEngineNotAuthorised},
      {"503 without end", "/p5?size=1000&status=503", 0ms, false, 5, kEngineHttpError},
      {"503 beyond the time limit", "/p6?size=1000&status=503", 61s, false, 2, kEngineHttpError},
  };
  for (const SizeProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = headsSeen();
    zjqtest::ScriptedClock probeClock;
    probeClock.sleepAdvance = c.sleepAdvance;
    DownloadGlobalData data(probeClock);
    ASSERT_TRUE(data.init(inputFor(faults.url(c.target), c.name)));
    zjqtest::EngineLogTail log;
    EXPECT_EQ(data.initializeFileDownload(), c.started);
    EXPECT_EQ(headsSeen() - before, c.heads);
    EXPECT_EQ(probeClock.sleeps.size(), c.started ? c.heads - 1 : c.code == kEngineHttpError ? c.heads : 0);
    if (c.started) {
      EXPECT_EQ(data.remoteFileSize(), 1000u);
      continue;
    }
    EXPECT_EQ(data.lastError().code, c.code);
    if (c.code == kEngineHttpError) {
      std::vector<std::string> info = log.newMessages("[INFO]");
      std::string seconds = c.sleepAdvance == 0ms ? "0" : "122";
      EXPECT_NE(std::find(info.begin(), info.end(),
                          "Retry Count: " + std::to_string(c.heads) +
                              " reached for retriving file size and total time taken in seconds is " + seconds),
                info.end());
    }
  }
}

TEST_F(DownloadStartTest, AnUnreachableServerFailsTheStartAtOnce) {
  DownloadGlobalData data(clock);
  ASSERT_TRUE(data.init(inputFor("http://" + std::string(64, 'z') + ".invalid/file.bin")));
  EXPECT_FALSE(data.initializeFileDownload());
  EXPECT_EQ(data.lastError().code, kEngineCannotConnect);
  EXPECT_TRUE(clock.sleeps.empty());
}

class ResumeDecisionTest : public DownloadStartTest {
 protected:
  ResumeDecisionTest() : input(nginxInput(300000)) {
    DownloadGlobalData first(clock);
    if (!first.init(input) || !first.initializeFileDownload()) ADD_FAILURE() << "the first start failed";
    temporary = first.temporaryPath();
    resume = first.resumePath();
    headers = resumeHeaders(resume);
  }

  // Whether the next start resumes; it leaves the resume file as its decision made it.
  bool resumes() {
    DownloadGlobalData data(clock);
    EXPECT_TRUE(data.init(input));
    EXPECT_TRUE(data.initializeFileDownload()) << data.lastError().message;
    return !data.preferences().freshDownload;
  }

  void rewriteHeaders(const ResumeHeaders& changed) {
    fs::resize_file(resume, 18 + 21 * (300000 / kSegment + 1));
    VRMDFileManager file;
    ASSERT_TRUE(file.open(resume));
    ASSERT_TRUE(file.writeHeaders(changed, 300000 / kSegment));
  }

  DownloadInput input;
  std::string temporary;
  std::string resume;
  ResumeHeaders headers;
};

TEST_F(ResumeDecisionTest, AResumeFileThatMatchesIsUsed) {
  VRMDFileManager records;
  ASSERT_TRUE(records.open(resume));
  ASSERT_TRUE(records.writeSegmentBytes(1, kSegment));
  records.close();
  EXPECT_TRUE(resumes());
  std::uint32_t count = 0;
  VRMDFileManager after;
  ASSERT_TRUE(after.open(resume));
  ASSERT_TRUE(after.readSegmentBytes(1, kSegment, count));
  EXPECT_EQ(count, kSegment) << "the resumed start keeps what was downloaded";
}

TEST_F(ResumeDecisionTest, EachHeaderThatDiffersStartsAfresh) {
  for (const char* key : {"ETAG", "SERVER_PATH", "FILE_SIZE", "SEGMENT_SIZE", "NO_Of_BYTES_TO_DOWNLOAD",
                          "DOWNLOAD_START_ADDRESS"}) {
    SCOPED_TRACE(key);
    ResumeHeaders changed = headers;
    changed[key] = changed[key] == "0" ? "1" : changed[key] + "0";
    rewriteHeaders(changed);
    zjqtest::EngineLogTail log;
    EXPECT_FALSE(resumes());
    std::vector<std::string> warnings = log.newMessages("[WARN]");
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "Headers are invalid in VRMD file. The download would resume from start now."),
              warnings.end());
    EXPECT_EQ(resumeHeaders(resume), headers) << "a fresh resume file";
  }
}

TEST_F(ResumeDecisionTest, AResumeFileWithoutItsMagicStartsAfresh) {
  std::fstream(resume, std::ios::in | std::ios::out | std::ios::binary).write("Zarvo_Download_000", 18);
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(resumes());
  std::vector<std::string> warnings = log.newMessages("[WARN]");
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "vrmd file is not valid. And download should begin from beginning."),
            warnings.end());
  EXPECT_EQ(resumeHeaders(resume), headers);
}

TEST_F(ResumeDecisionTest, OnlyBothFilesTogetherAreACandidate) {
  fs::remove(temporary);
  EXPECT_FALSE(resumes());
  EXPECT_TRUE(resumes()) << "the fresh start made both files again";
  fs::remove(resume);
  EXPECT_FALSE(resumes());
}

TEST_F(ResumeDecisionTest, WithoutResumeEnabledThereIsNoCandidateAndNoNewResumeFile) {
  input.resumeEnabled = false;
  fs::remove(resume);
  EXPECT_FALSE(resumes());
  EXPECT_FALSE(fs::exists(resume));
}

TEST_F(DownloadStartTest, AFolderThatCannotBeMadeFailsTheStartWithItsMappedError) {
  writeFile("afile", "x");
  DownloadGlobalData data(clock);
  ASSERT_TRUE(data.init(inputFor(faults.url("/f?size=10"), "afile/sub")));
  EXPECT_FALSE(data.initializeFileDownload());
  DownloadError error = data.lastError();
  EXPECT_EQ(error.code, kEngineInvalidPath);
  EXPECT_EQ(error.systemError, 3u);
  EXPECT_EQ(error.action, static_cast<std::uint32_t>(ACTION_PAUSE));
}

TEST_F(DownloadStartTest, TheRenameGivesTheTargetNameButNeverReplacesAFile) {
  DownloadInput input = inputFor(faults.url("/f?size=10"));
  input.targetFileName = "target.bin";
  DownloadGlobalData data(clock);
  ASSERT_TRUE(data.init(input));
  ASSERT_TRUE(data.initializeFileDownload());
  data.close();
  writeFile("dl/target.bin", "older");
  EXPECT_FALSE(data.renameToTarget(""));
  EXPECT_EQ(data.lastError().code, kEngineTargetExists);
  EXPECT_EQ(data.lastError().message,
            "Failed to rename the file as there is already another file with that name present");
  EXPECT_EQ(data.lastError().action, static_cast<std::uint32_t>(ACTION_PAUSE));
  EXPECT_TRUE(fs::exists(at("dl/target.bin.vrmdownload")));

  fs::remove(at("dl/target.bin"));
  EXPECT_TRUE(data.renameToTarget(""));
  EXPECT_EQ(fs::file_size(at("dl/target.bin")), 10u);
  EXPECT_FALSE(fs::exists(at("dl/target.bin.vrmdownload")));
}

TEST_F(DownloadStartTest, TheCleanUpDeletesTheFilesItMadeInAnExistingFolder) {
  fs::create_directories(at("dl"));
  writeFile("dl/other", "stays");
  DownloadGlobalData data(clock);
  ASSERT_TRUE(data.init(inputFor(faults.url("/clean.bin?size=100"))));
  ASSERT_TRUE(data.initializeFileDownload());
  ASSERT_TRUE(fs::exists(data.temporaryPath()) && fs::exists(data.resumePath()));
  data.close();
  data.cleanupOutput();
  EXPECT_FALSE(fs::exists(data.temporaryPath()));
  EXPECT_FALSE(fs::exists(data.resumePath()));
  EXPECT_TRUE(fs::exists(at("dl/other")));
}

TEST_F(DownloadStartTest, ASecondDownloadOfTheSameStateForgetsTheFirstOnesFile) {
  DownloadGlobalData data(clock);
  ASSERT_TRUE(data.init(inputFor(faults.url("/first.bin?size=1000"))));
  ASSERT_TRUE(data.initializeFileDownload());
  EXPECT_EQ(data.remoteFileSize(), 1000u);
  data.createThreadActivity(3);
  data.preferences().settings.threadCount = 3;  // as a start writes back the threads it made
  data.close();

  DownloadInput second = inputFor(faults.url("/second.bin?size=2000"));
  ASSERT_TRUE(data.init(second));
  EXPECT_EQ(data.threadActivityCount(), 0u);
  EXPECT_EQ(data.preferences().settings.threadCount, 12u);
  EXPECT_TRUE(data.headerMap().empty());
  ASSERT_TRUE(data.initializeFileDownload());
  EXPECT_EQ(data.remoteFileSize(), 2000u);
  EXPECT_EQ(data.headerMap().at("ETag"), "\"zjq-2000\"");
  EXPECT_EQ(data.temporaryPath(), at("dl/second.bin.vrmdownload"));
  EXPECT_EQ(headsSeen(), 2u);
}

}  // namespace
