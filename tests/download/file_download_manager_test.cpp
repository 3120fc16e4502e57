// Whole downloads through the engine's handle against nginx and the fault server, each file compared
// by SHA-256 with what was served: files of every size in segments and in one stream, restarts of a
// single stream, rejected segments, stops in the first tick, after a pause and during a back-off
// wait, resuming after a stop (and the fresh start when the resume cannot be used), segment offsets
// past 4 GiB, the transfer limits of a single stream, the thread-count policy's steps, the
// thread-count controller on a rate-limited server, and threads that do not end within their limits
// (run under ThreadSanitizer as well).
#include "download/download_global_data.h"
#include "download/download_segment.h"
#include "download/file_downloader.h"
#include "download/thread_count_controller.h"
#include "download/vrmd_file_manager.h"
#include "testpeers/faultserver/body_pattern.h"
#include "tests/download/download_network.h"
#include "tests/support/sha256.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zjqtest::waitUntil;

constexpr std::uint32_t kSegment = 0x10000;

bool isFinal(std::int32_t state) {
  return state == SUSPENDED_STATE || state == COMPLETE_STATE || state == RENAME_ERROR_STATE || state == ERROR_STATE;
}

// The "Range: bytes=" values of the GET requests among `requests`, "whole" for a GET without one.
std::vector<std::string> getRanges(const std::vector<std::string>& requests, std::size_t from = 0) {
  std::vector<std::string> ranges;
  for (std::size_t i = from; i < requests.size(); ++i) {
    if (requests[i].rfind("GET ", 0) != 0) continue;
    std::size_t at = requests[i].find("Range: bytes=");
    ranges.push_back(at == std::string::npos ? "whole"
                                             : requests[i].substr(at + 13, requests[i].find('\n', at) - at - 13));
  }
  return ranges;
}

// Rejects the written segment `index` the first `times` times the serializer asks.
class SegmentRejecter : public DownloadEventCallback {
 public:
  SegmentRejecter(std::int32_t index, int times) : index_(index), left_(times) {}
  int notify(int, const void* data, int) override {
    std::int32_t index = 0;
    std::memcpy(&index, static_cast<const char*>(data) + sizeof(std::uint32_t), sizeof index);
    return index == index_ && left_-- > 0 ? 1 : 0;
  }

 private:
  const std::int32_t index_;
  std::atomic<int> left_;
};

class ManagerTest : public zjqtest::DownloadNetworkTest {
 protected:
  DownloadInput input(const std::string& url, std::uint32_t segment, bool singleStream, std::uint32_t threads = 4) {
    DownloadInput in = inputFor(url);
    in.targetFileName = "file.bin";
    in.settings.segmentSize = segment;
    in.settings.singleStream = singleStream;
    in.settings.threadCount = threads;
    return in;
  }

  void start(const DownloadInput& in) {
    ASSERT_EQ(handle->init(in), 0) << error().message;
    ASSERT_EQ(handle->start(), 0) << error().message;
  }

  // The progress once the download has reached a final state (or the limit has passed).
  DownloadProgress waitForEnd(std::chrono::milliseconds limit = 120s) {
    DownloadProgress progress;
    EXPECT_TRUE(waitUntil([&] { return handle->getProgress(&progress) == 0 && isFinal(progress.state); }, limit))
        << "state " << progress.state;
    return progress;
  }

  // Downloads `in` to its end and stops the handle; the final progress.
  DownloadProgress download(const DownloadInput& in) {
    DownloadProgress progress;
    start(in);
    if (!testing::Test::HasFatalFailure()) progress = waitForEnd();
    lastError = error();
    EXPECT_EQ(handle->stop(), 0);
    return progress;
  }

  DownloadError error() {
    DownloadError out;
    handle->getError(&out);
    return out;
  }

  // A fresh handle, which reads the settings anew.
  void newHandle() {
    handle.reset();
    handle = std::make_unique<FileDownloader>();
  }

  void clearTarget() {
    std::error_code ignored;
    fs::remove_all(at("dl"), ignored);
  }

  std::string target() const { return at("dl/file.bin"); }
  std::string temporary() const { return at("dl/file.bin.vrmdownload"); }
  std::string resume() const { return temporary() + ".vrmd"; }

  // The temporary and resume files of an earlier attempt at `in`, as its start left them; the
  // caller writes the records and bytes that attempt got.
  void prepareEarlierAttempt(const DownloadInput& in) {
    DownloadGlobalData earlier;
    ASSERT_TRUE(earlier.init(in));
    ASSERT_TRUE(earlier.initializeFileDownload()) << earlier.lastError().message;
    ASSERT_FALSE(earlier.preferences().singleStreamMode);
  }

  void writeRecords(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records) {
    VRMDFileManager file;
    ASSERT_TRUE(file.open(resume()));
    for (auto [index, count] : records) ASSERT_TRUE(file.writeSegmentBytes(index, count));
  }

  void writeAt(const std::string& path, std::uint64_t offset, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  std::string readAt(const std::string& path, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "missing";
    ssize_t got = pread(fd, bytes.data(), length, static_cast<off_t>(offset));
    close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
  }

  std::unique_ptr<FileDownloader> handle = std::make_unique<FileDownloader>();
  DownloadError lastError;
};

TEST_F(ManagerTest, FilesOfEverySizeArriveWholeInSegmentsAndInOneStream) {
  struct Case {
    std::size_t size;
    std::uint32_t segment;
  };
  const std::vector<Case> sizes = {{0, kSegment},
                                   {1, kSegment},
                                   {2 * kSegment, kSegment},  // exactly two segments, an empty third slot
                                   {3 * kSegment + 4321, kSegment},
                                   {100u << 20, 0x200000}};
  for (bool single : {false, true}) {
    for (const Case& c : sizes) {
      SCOPED_TRACE(testing::Message() << c.size << " bytes, " << (single ? "one stream" : "segments"));
      std::string source = zjqtest::sha256Of(servedFile("file.bin", c.size));
      clearTarget();
      zjqtest::EventRecorder events;
      handle->addEventCallback(EVENT_FINAL_PATH, &events);
      DownloadProgress progress = download(input(nginx().url("/file.bin"), c.segment, single, 12));
      EXPECT_EQ(progress.state, COMPLETE_STATE) << lastError.message;
      EXPECT_EQ(progress.bytesWritten, c.size);
      EXPECT_EQ(zjqtest::sha256OfFile(target()), source);
      EXPECT_FALSE(fs::exists(temporary()));
      EXPECT_FALSE(fs::exists(resume()));
      ASSERT_EQ(events.events.size(), 1u);
      std::u16string path = vosk::wideOf(target());
      EXPECT_EQ(events.events[0].data, std::string(reinterpret_cast<const char*>(path.data()), path.size() * 2));
      newHandle();  // the recorder goes out of scope
    }
  }
}

TEST_F(ManagerTest, ASingleStreamResetAtAnyPointStartsOnceMoreAndCountsItsProgressAfresh) {
  constexpr std::size_t kSize = 300000;
  const std::string source = zjqtest::sha256Of(faultserver::patternBytes(0, kSize));
  for (std::size_t resetAt : {std::size_t{0}, std::size_t{1}, std::size_t{kSegment}, std::size_t{150000}, kSize - 1}) {
    SCOPED_TRACE(testing::Message() << "reset after " << resetAt << " bytes");
    clearTarget();
    std::string url = faults.url("/r" + std::to_string(resetAt) + ".bin?size=" + std::to_string(kSize) +
                                 "&reset=" + std::to_string(resetAt) + "&times=1");
    std::size_t before = faults.requests().size();
    DownloadProgress progress = download(input(url, kSegment, true));
    EXPECT_EQ(progress.state, COMPLETE_STATE) << lastError.message;
    EXPECT_EQ(progress.bytesWritten, kSize) << "the first attempt's segments are not counted twice";
    EXPECT_EQ(zjqtest::sha256OfFile(target()), source);
    EXPECT_EQ(getRanges(faults.requests(), before), (std::vector<std::string>{"whole", "whole"}));
  }
}

// A body that ends with the connection: cut short by a reset it is an error, never the whole file.
TEST_F(ManagerTest, AConnectionDelimitedBodyCutShortIsNeverTakenForTheWholeFile) {
  constexpr std::size_t kSize = 200000;
  std::size_t before = faults.requests().size();
  DownloadProgress once = download(input(faults.url("/c1.bin?size=200000&body=close&reset=90000&times=1"), kSegment, true));
  EXPECT_EQ(once.state, COMPLETE_STATE) << lastError.message;
  EXPECT_EQ(zjqtest::sha256OfFile(target()), zjqtest::sha256Of(faultserver::patternBytes(0, kSize)));
  EXPECT_EQ(getRanges(faults.requests(), before).size(), 2u);

  clearTarget();
  DownloadProgress always = download(input(faults.url("/c2.bin?size=200000&body=close&reset=90000"), kSegment, true));
  EXPECT_EQ(always.state, SUSPENDED_STATE) << "the thirteenth reset pauses the download";
  EXPECT_EQ(lastError.code, kEngineConnectionLost);
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ManagerTest, ARejectedSegmentIsFetchedAgainAndInOneStreamTheStreamStartsAgain) {
  constexpr std::size_t kSize = 5 * kSegment + 999;
  const std::string source = zjqtest::sha256Of(faultserver::patternBytes(0, kSize));
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "one stream" : "segments");
    clearTarget();
    SegmentRejecter rejecter(1, 1);
    handle->addEventCallback(EVENT_SEGMENT_WRITTEN, &rejecter);
    std::size_t before = faults.requests().size();
    std::string url = faults.url(std::string(single ? "/js" : "/jm") + ".bin?size=" + std::to_string(kSize));
    DownloadProgress progress = download(input(url, kSegment, single));
    EXPECT_EQ(progress.state, COMPLETE_STATE) << lastError.message;
    EXPECT_EQ(progress.bytesWritten, kSize);
    EXPECT_EQ(zjqtest::sha256OfFile(target()), source);
    std::vector<std::string> ranges = getRanges(faults.requests(), before);
    if (single) {
      EXPECT_EQ(ranges, (std::vector<std::string>{"whole", "whole"}));
    } else {
      EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "65536-131071"), 2);
      EXPECT_EQ(ranges.size(), 8u) << "six segments, one of them twice, and the range probe";
    }
    newHandle();
  }
}

TEST_F(ManagerTest, AStopInTheFirstTickReturnsAtOnceAndTheDownloadResumesLater) {
  std::string source = zjqtest::sha256Of(servedFile("file.bin", 20u << 20));
  DownloadInput in = input(nginx().url("/file.bin"), 0x100000, false, 8);
  ASSERT_NO_FATAL_FAILURE(start(in));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(handle->stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  DownloadProgress progress;
  EXPECT_EQ(handle->getProgress(&progress), 10) << "a stopped handle is no longer initialised";
  EXPECT_TRUE(fs::exists(temporary()) && fs::exists(resume())) << "kept for a resume";

  DownloadProgress again = download(in);
  EXPECT_EQ(again.state, COMPLETE_STATE) << lastError.message;
  EXPECT_EQ(again.bytesWritten, 20u << 20);
  EXPECT_EQ(zjqtest::sha256OfFile(target()), source);
}

TEST_F(ManagerTest, APausedDownloadStopsWithinItsLimit) {
  zjqtest::EventRecorder errors;
  handle->addEventCallback(EVENT_ERROR, &errors);
  // The size and range probes pass; every segment's request is then refused by the proxy.
  ASSERT_NO_FATAL_FAILURE(start(input(faults.url("/p.bin?size=400000&status=407&after=2"), kSegment, false)));
  DownloadProgress progress = waitForEnd(30s);
  EXPECT_EQ(progress.state, SUSPENDED_STATE);
  EXPECT_EQ(error().code, kEngineProxyAuthRequired);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(handle->stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_FALSE(errors.events.empty());
  EXPECT_EQ(reinterpret_cast<const DownloadError*>(errors.events[0].data.data())->code, kEngineProxyAuthRequired);
}

TEST_F(ManagerTest, AStopDuringABackOffWaitEndsTheWait) {
  zjqtest::EngineLogTail log;
  ASSERT_NO_FATAL_FAILURE(start(input(faults.url("/b.bin?size=100000&status=503"), kSegment, true)));
  auto waiting = [&] {
    for (const std::string& line : log.newMessages("[INFO]"))
      if (line.rfind("Retrying in http_backoff_error. Retry Count- 1", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(waiting, 30s));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(handle->stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the wait of 10 s or more ran out instead";
}

// A stop at about half: the next start fetches only what was not written, at most one segment per
// thread again (the one each thread was fetching).
TEST_F(ManagerTest, AStopAtAboutHalfResumesWithAtMostOneSegmentPerThreadFetchedAgain) {
  constexpr std::size_t kSize = 32 * kSegment;
  constexpr std::uint32_t kThreads = 4;
  const std::string url = faults.url("/half.bin?size=" + std::to_string(kSize) + "&trickle=15&pieces=4");
  DownloadInput in = input(url, kSegment, false, kThreads);
  in.adaptiveThreadCount = false;
  std::size_t first = faults.requests().size();
  ASSERT_NO_FATAL_FAILURE(start(in));
  DownloadProgress progress;
  ASSERT_TRUE(waitUntil([&] { return handle->getProgress(&progress) == 0 && progress.bytesWritten >= kSize / 2; }));
  EXPECT_EQ(handle->stop(), 0);
  EXPECT_LT(progress.bytesWritten, kSize) << "stopped before the end";

  std::size_t second = faults.requests().size();
  DownloadProgress resumed = download(in);
  EXPECT_EQ(resumed.state, COMPLETE_STATE) << lastError.message;
  EXPECT_EQ(resumed.bytesWritten, kSize);
  EXPECT_EQ(zjqtest::sha256OfFile(target()), zjqtest::sha256Of(faultserver::patternBytes(0, kSize)));

  const std::string probe = std::to_string(kSize - 2) + "-" + std::to_string(kSize - 1);
  std::vector<std::string> all = faults.requests();
  std::vector<std::string> before = getRanges(std::vector<std::string>(all.begin(), all.begin() + second), first);
  std::set<std::string> fetchedBefore(before.begin(), before.end());
  int again = 0;
  int fetched = 0;
  for (const std::string& range : getRanges(all, second)) {
    if (range == probe) continue;
    ++fetched;
    again += fetchedBefore.count(range) > 0;
  }
  EXPECT_LE(again, static_cast<int>(kThreads));
  EXPECT_LT(fetched, 32) << "the segments written before the stop are not fetched again";
  EXPECT_EQ(fetched, 32 - static_cast<int>(fetchedBefore.size()) + again + (fetchedBefore.count(probe) ? 1 : 0));
}

// An earlier attempt wrote segments 0 and 1 and half of segment 2 (or everything). The next start
// fetches only the rest (nothing: it completes on its first tick); when the half cannot be read back
// (the temporary file is shorter), it starts afresh, without the resume's queued jobs and the
// progress they counted.
TEST_F(ManagerTest, AResumeTakesWhatIsOnDiskOrStartsAfreshWhenItCannotBeReadBack) {
  constexpr std::uint32_t kBig = 0x100000;
  constexpr std::size_t kSize = 5 * kBig;
  const std::string served = faultserver::patternBytes(0, kSize);
  const std::string probe = "5242878-5242879";
  using Records = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const Records part = {{0, kBig}, {1, kBig}, {2, kBig / 2}};
  struct Case {
    const char* name;
    Records records;
    std::size_t written;   // the served bytes at the start of the temporary file
    std::size_t fileSize;  // the temporary file's size
    std::vector<std::string> ranges;  // sorted
  };
  const std::size_t half = 2 * kBig + kBig / 2;
  const std::vector<Case> cases = {
      {"part", part, half, kSize, {"2621440-3145727", "3145728-4194303", "4194304-5242879", probe}},
      {"all", {{0, kBig}, {1, kBig}, {2, kBig}, {3, kBig}, {4, kBig}}, kSize, kSize, {probe}},
      {"cut", part, half, 2 * kBig + 1000, {"0-1048575", "1048576-2097151", "2097152-3145727", "3145728-4194303",
                                            "4194304-5242879", probe}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearTarget();
    DownloadInput in = input(faults.url(std::string("/") + c.name + ".bin?size=" + std::to_string(kSize)), kBig, false);
    ASSERT_NO_FATAL_FAILURE(prepareEarlierAttempt(in));
    ASSERT_NO_FATAL_FAILURE(writeRecords(c.records));
    ASSERT_NO_FATAL_FAILURE(writeAt(temporary(), 0, served.substr(0, c.written)));
    fs::resize_file(temporary(), c.fileSize);
    std::size_t before = faults.requests().size();
    DownloadProgress progress = download(in);
    EXPECT_EQ(progress.state, COMPLETE_STATE) << lastError.message;
    EXPECT_EQ(progress.bytesWritten, kSize);
    EXPECT_EQ(zjqtest::sha256OfFile(target()), zjqtest::sha256Of(served));
    std::vector<std::string> ranges = getRanges(faults.requests(), before);
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, c.ranges);
  }
}

// A file of more than 4 GiB (sparse on both sides): segments past 4 GiB start where they lie, for a
// fresh download's jobs and for a resume that fetches only its last segments.
TEST_F(ManagerTest, SegmentsPastFourGiBLieAtTheirSixtyFourBitOffsets) {
  constexpr std::uint32_t kBig = 0x400000;
  constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
  constexpr std::uint64_t kSize = kFourGiB + kBig + 777;  // 1025 whole segments and one of 777 bytes
  nginx();
  {
    std::ofstream(at("www/big.bin"));
  }
  fs::resize_file(at("www/big.bin"), kSize);
  const std::string tail = faultserver::patternBytes(0, kSize - (kFourGiB - kBig));
  ASSERT_NO_FATAL_FAILURE(writeAt(at("www/big.bin"), kFourGiB - kBig, tail));
  DownloadInput in = input(nginx().url("/big.bin"), kBig, false);

  std::shared_ptr<FileDownloadManager> manager = FileDownloadManager::create();
  ASSERT_EQ(manager->init(in), 0);
  ASSERT_TRUE(manager->globalData().initializeFileDownload()) << manager->lastError().message;
  ASSERT_EQ(manager->createJobs(), 0);
  SegmentPool& pool = manager->globalData().segmentPool();
  ASSERT_EQ(pool.slotCount(), 1026u);
  EXPECT_EQ(pool.segmentAt(1024)->start, kFourGiB);
  EXPECT_EQ(pool.segmentAt(1025)->start, kFourGiB + kBig);
  EXPECT_EQ(pool.segmentAt(1025)->size, 777u);
  EXPECT_EQ(manager->globalData().jobCount(kDownloadQueue), 1026u);
  {
    CriticalSectionHold hold(manager->lock());
    manager->stopDownload();
  }
  manager.reset();

  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::uint32_t i = 0; i < 1023; ++i) records.emplace_back(i, kBig);
  records.emplace_back(1024, kBig / 4);
  ASSERT_NO_FATAL_FAILURE(writeRecords(records));
  ASSERT_NO_FATAL_FAILURE(writeAt(temporary(), kFourGiB, tail.substr(kBig, kBig / 4)));
  DownloadProgress progress = download(in);
  EXPECT_EQ(progress.state, COMPLETE_STATE) << lastError.message;
  EXPECT_EQ(progress.bytesWritten, kSize);
  EXPECT_EQ(fs::file_size(target()), kSize);
  EXPECT_TRUE(readAt(target(), kFourGiB - kBig, tail.size()) == tail) << "segments 1023 to 1025 as served";
  fs::remove(target());
}

TEST_F(ManagerTest, ASingleStreamPastItsDeadlineOrBelowTheLowestSpeedEndsWithAnError) {
  struct Case {
    const char* settings;
    const char* message;
  };
  for (const Case& c : {Case{"download.deadlineSeconds = 2\n", "The download did not end within 2 seconds"},
                        Case{"download.lowSpeedBytesPerSecond = 1000000\ndownload.lowSpeedSeconds = 2\n",
                             "The download received "}}) {
    SCOPED_TRACE(c.settings);
    writeSettings(c.settings);
    newHandle();
    clearTarget();
    zjqtest::EngineLogTail log;
    auto started = std::chrono::steady_clock::now();
    // Twenty pieces, half a second apart: ten seconds for 100000 bytes.
    DownloadProgress progress = download(input(faults.url("/slow.bin?size=100000&trickle=500&pieces=20"), kSegment, true));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(progress.state, ERROR_STATE);
    EXPECT_EQ(lastError.code, kEngineConnectionLost);
    EXPECT_EQ(lastError.systemError, 12002u);
    EXPECT_EQ(lastError.message.rfind(c.message, 0), 0u) << lastError.message;
    EXPECT_FALSE(fs::exists(target())) << "never reported as complete";
  }
}

// A policy that always asks for one thread more, and counts what the manager asked of it.
class GreedyPolicy : public ThreadCountPolicy {
 public:
  struct Counts {
    std::atomic<int> samples{0};
    std::atomic<int> reports{0};
    std::atomic<int> decisions{0};
    std::atomic<int> holds{0};
  };
  explicit GreedyPolicy(Counts& counts) : counts_(counts) {}
  void sample() override { ++counts_.samples; }
  void report() override { ++counts_.reports; }
  ThreadCountDecision decide(bool& decided) override {
    ++counts_.decisions;
    decided = true;
    return ADD_A_THREAD;
  }
  void hold() override { ++counts_.holds; }

 private:
  Counts& counts_;
};

TEST_F(ManagerTest, TheThreadCountPolicyIsSteppedOnceACycleAndItsDecisionsFollowedWithinBounds) {
  writeSettings("download.managerTickMs = 1\n");  // a cycle of about 100 ms
  constexpr std::size_t kSize = 60 * kSegment;
  const std::string url = faults.url("/steps.bin?size=" + std::to_string(kSize) + "&trickle=40&pieces=5");
  for (bool adaptive : {true, false}) {
    SCOPED_TRACE(adaptive ? "adaptive" : "fixed");
    clearTarget();
    GreedyPolicy::Counts counts;
    std::shared_ptr<FileDownloadManager> manager = FileDownloadManager::create();
    manager->setThreadCountPolicyFactory([&](DownloadGlobalData&) { return std::make_unique<GreedyPolicy>(counts); });
    DownloadInput in = input(url, kSegment, false, 4);
    in.adaptiveThreadCount = adaptive;
    zjqtest::EngineLogTail log;
    ASSERT_EQ(manager->init(in), 0);
    ASSERT_EQ(manager->start(), 0);
    ASSERT_TRUE(waitUntil([&] { return isFinal(manager->progress().state); }, 60s));
    EXPECT_EQ(manager->progress().state, COMPLETE_STATE);
    {
      CriticalSectionHold hold(manager->lock());
      manager->stopDownload();
    }
    EXPECT_EQ(zjqtest::sha256OfFile(target()), zjqtest::sha256Of(faultserver::patternBytes(0, kSize)));
    EXPECT_GE(counts.samples, 10);
    EXPECT_EQ(counts.reports, counts.samples);
    std::vector<std::string> steps;
    for (const std::string& line : log.newMessages("[INFO]"))
      if (line.find("the active thread count is") != std::string::npos) steps.push_back(line);
    if (adaptive) {
      // Two of four threads at first; a decision only after more than a / 4 + 4 steps.
      EXPECT_EQ(steps, (std::vector<std::string>{"incrementing the thread. now the active thread count is 3",
                                                 "incrementing the thread. now the active thread count is 4"}));
      EXPECT_GE(counts.holds, 1) << "no fifth thread";
      EXPECT_LE(counts.decisions * 5, counts.samples);
    } else {
      EXPECT_TRUE(steps.empty());
      EXPECT_EQ(counts.decisions, 0);
    }
  }
}

// Records the active thread counts the manager posts and the controller's reports.
class ControllerWatch : public DownloadEventCallback {
 public:
  int notify(int eventId, const void* data, int size) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (eventId == EVENT_QUEUE_COUNTS && size == 3 * sizeof(std::uint32_t)) {
      std::uint32_t counts[3];
      std::memcpy(counts, data, sizeof counts);
      activeCounts_.push_back(counts[1]);
    } else if (eventId == EVENT_CONTROLLER_REPORT && size == sizeof(ControllerReport)) {
      reports_.push_back(*static_cast<const ControllerReport*>(data));
    }
    return 0;
  }
  std::vector<std::uint32_t> activeCounts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return activeCounts_;
  }
  std::vector<ControllerReport> reports() {
    std::lock_guard<std::mutex> hold(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint32_t> activeCounts_;
  std::vector<ControllerReport> reports_;
};

// Every response of nginx held to 256 KiB a second once the sockets are full, segments of 4 MiB:
// the throughput grows with the threads, so the controller, once the throughput is steady, adds a
// thread to the three of five a download starts with.
TEST_F(ManagerTest, TheControllerAddsThreadsToHalfOfThemWhileTheThroughputRisesWithEachThread) {
  constexpr std::uint32_t kThreads = 5;
  constexpr std::uint32_t kBig = 0x400000;
  nginx();
  { std::ofstream(at("www/big.bin")); }
  fs::resize_file(at("www/big.bin"), 40ull * kBig);
  fs::create_directories(at("nginx-limited"));
  peers::NginxPeer limited(at("www"), at("nginx-limited"), "256k");
  ControllerWatch watch;
  handle->addEventCallback(EVENT_QUEUE_COUNTS, &watch);
  handle->addEventCallback(EVENT_CONTROLLER_REPORT, &watch);
  zjqtest::EngineLogTail log;
  ASSERT_NO_FATAL_FAILURE(start(input(limited.url("/big.bin"), kBig, false, kThreads)));
  std::vector<std::string> steps;
  auto added = [&] {
    for (const std::string& line : log.newMessages("[INFO]"))
      if (line.find("the active thread count is") != std::string::npos) steps.push_back(line);
    return !steps.empty();
  };
  // The report after a decision shows it: the state it led to, its divergence.
  auto reported = [&] {
    std::vector<ControllerReport> reports = watch.reports();
    return std::any_of(reports.begin(), reports.end(), [](const ControllerReport& report) {
      return std::string(report.reportedState) == "EXCITE" &&
             std::string(report.divergence) == "Positive Divergence" && report.decided == 1 && report.mean > 0;
    });
  };
  EXPECT_TRUE(waitUntil(added, 120s)) << "no change of the thread count";
  EXPECT_TRUE(waitUntil(reported, 10s)) << "no report of the decision that added the thread";
  EXPECT_EQ(handle->stop(), 0);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "incrementing the thread. now the active thread count is 4");
  std::vector<std::uint32_t> active = watch.activeCounts();
  ASSERT_FALSE(active.empty());
  EXPECT_EQ(active.front(), 3u) << "half of the threads, rounded up";
  EXPECT_LE(*std::max_element(active.begin(), active.end()), kThreads);
}

// Blocks the first event it gets until released.
class BlockingCallback : public DownloadEventCallback {
 public:
  int notify(int, const void*, int) override {
    if (blocked_.exchange(true)) return 0;
    entered.set();
    release.wait();
    returned = true;  // the last touch of this object
    return 0;
  }
  platform::ManualResetEvent entered;
  platform::ManualResetEvent release;
  std::atomic<bool> returned{false};

 private:
  std::atomic<bool> blocked_{false};
};

std::size_t threadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A callback that does not return holds a downloader thread (the segment event) or the manager
// thread (the progress event) past its limit: the stop returns all the same, what the download uses
// stays until the thread ends, the next download on the handle waits for it, and a handle destroyed
// meanwhile leaves no thread behind. (Only the manager thread posts progress events, so that
// callback is not called again once it returned.)
TEST_F(ManagerTest, ThreadsThatDoNotEndInTimeKeepTheDownloadUntilTheyEndAndTheNextOneWaitsForThem) {
  writeSettings("download.managerJoinLimitMs = 200\ndownload.threadJoinLimitMs = 300\n"
                "download.jobTerminateAfterMs = 100\ndownload.jobStopGiveUpAfterMs = 200\n");
  std::string source = zjqtest::sha256Of(servedFile("file.bin", 3 * kSegment));
  DownloadInput in = input(nginx().url("/file.bin"), kSegment, false, 2);
  const std::string managerLeft = "the manager thread did not end within 200 ms";
  struct Case {
    int event;
    std::string logLine;  // the start of the information line that says which thread was left
    bool destroyHandle;
  };
  // The downloader's callback holds the events' lock: the manager thread may wait for it as well.
  for (const Case& c : {Case{EVENT_SEGMENT_DOWNLOADED, "the thread (", false}, Case{EVENT_PROGRESS, managerLeft, false},
                        Case{EVENT_PROGRESS, managerLeft, true}}) {
    SCOPED_TRACE(testing::Message() << "event " << c.event << (c.destroyHandle ? ", handle destroyed" : ""));
    newHandle();
    clearTarget();
    { zjqtest::OneRequest engineUp(nginx().url("/file.bin")); }
    std::size_t threadsBefore = threadsOfThisProcess();
    BlockingCallback blocking;
    handle->addEventCallback(c.event, &blocking);
    zjqtest::EngineLogTail log;
    ASSERT_NO_FATAL_FAILURE(start(in));
    ASSERT_TRUE(blocking.entered.waitFor(20s));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(handle->stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    std::vector<std::string> lines = log.newMessages("[INFO]");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return (line.rfind(c.logLine, 0) == 0 || line.rfind(managerLeft, 0) == 0) && line.find("left") != std::string::npos;
    })) << "no thread was left running";
    if (c.destroyHandle) {
      handle.reset();
      blocking.release.set();
      ASSERT_TRUE(waitUntil([&] { return blocking.returned.load(); }));
      EXPECT_TRUE(waitUntil([&] { return threadsOfThisProcess() <= threadsBefore; })) << "every thread ended";
      continue;
    }
    EXPECT_EQ(handle->init(in), 30) << "the last download's threads are still ending";
    blocking.release.set();
    ASSERT_TRUE(waitUntil([&] { return handle->init(in) == 0; }));
    clearTarget();  // the manager thread may have been held in the completion, which it then finished
    ASSERT_EQ(handle->start(), 0);
    DownloadProgress progress = waitForEnd();
    EXPECT_EQ(progress.state, COMPLETE_STATE);
    EXPECT_EQ(zjqtest::sha256OfFile(target()), source);
    handle->stop();
  }
}

}  // namespace
