// What the manager thread does with recorded errors and hung threads: pause, retry, wait and retry
// (ended by a stop), the fatal end with its ETag re-check, and the hang detector, with a scripted
// clock and a recording stand-in for the download's manager.
#include "download/error_handling.h"
#include "download/etag_check.h"
#include "tests/download/download_network.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the error handling asked of the manager, in order.
class RecordingControl : public DownloadControl {
 public:
  explicit RecordingControl(DownloadGlobalData& data) : data_(data) {}
  void pause() override { calls.push_back("pause"); }
  void terminate() override {
    calls.push_back("terminate");
    data_.close();
  }
  void cleanupAndReset() override {
    calls.push_back("cleanup");
    data_.cleanupOutput();
  }
  void resumeActiveThreads() override { calls.push_back("resume"); }
  void cancelThreadJob(std::uint32_t thread) override { calls.push_back("cancel " + std::to_string(thread)); }
  void setManagerState(DownloadState state) override { calls.push_back("state " + std::to_string(state)); }

  std::vector<std::string> calls;

 private:
  DownloadGlobalData& data_;
};

DownloadErrorRecord recordOf(DownloadErrorType type, std::uint32_t code, std::int32_t retryAfter = 0) {
  DownloadErrorRecord record;
  record.type = type;
  record.code = code;
  record.retryAfterSeconds = retryAfter;
  return record;
}

class ErrorHandlingTest : public zjqtest::DownloadNetworkTest {
 protected:
  ErrorHandlingTest() { data.addEventCallback(EVENT_ERROR, &events); }

  // A started download of `target` on the fault server.
  void start(const std::string& target, bool singleStream = false) {
    DownloadInput input = inputFor(faults.url(target));
    input.settings.singleStream = singleStream;
    ASSERT_TRUE(data.init(input));
    ASSERT_TRUE(data.initializeFileDownload()) << data.lastError().message;
  }

  DownloadError postedError(std::size_t index) const {
    return *reinterpret_cast<const DownloadError*>(events.events.at(index).data.data());
  }

  zjqtest::ScriptedClock clock;
  DownloadGlobalData data{clock};
  zjqtest::EventRecorder events;
  RecordingControl control{data};
  DownloadErrorHandling handling{data, control};
  bool stop = false;
};

TEST_F(ErrorHandlingTest, TheThirteenthTimeOutPausesAndReportsTheError) {
  for (int i = 0; i < 12; ++i) {
    data.recordError(recordOf(http_timeout_error, 12002));
    zjqtest::EngineLogTail log;
    handling.handleErrors(&stop);
    EXPECT_EQ(log.newMessages("[INFO]"),
              std::vector<std::string>{"some intermittent error. Retrying now. Error code is 12002 and error type is -45"});
  }
  EXPECT_TRUE(control.calls.empty());
  EXPECT_TRUE(events.events.empty());

  data.recordError(recordOf(http_timeout_error, 12002));
  handling.handleErrors(&stop);
  EXPECT_EQ(control.calls, std::vector<std::string>{"pause"});
  EXPECT_FALSE(stop);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].data.size(), sizeof(DownloadError));
  EXPECT_EQ(postedError(0).code, kEngineConnectionLost);
  EXPECT_EQ(data.lastError().code, kEngineConnectionLost);
  EXPECT_EQ(data.lastError().action, static_cast<std::uint32_t>(ACTION_PAUSE));
}

TEST_F(ErrorHandlingTest, DataArrivingInMultiStreamModeLetsTwelveMoreTimeOutsBeRetried) {
  data.createThreadActivity(1);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 12; ++i) {
      data.recordError(recordOf(http_timeout_error, 12002));
      handling.handleErrors(&stop);
    }
    data.addReceivedBytes(0, 4096);
  }
  EXPECT_TRUE(control.calls.empty());
  EXPECT_EQ(data.threadActivity(0).bytesReceived, 8192u);
}

TEST_F(ErrorHandlingTest, DataInTheCallersSingleStreamDoesNotResetTheCounters) {
  start("/single?size=100", true);
  data.createThreadActivity(1);
  for (int i = 0; i < 12; ++i) {
    data.recordError(recordOf(http_timeout_error, 12002));
    handling.handleErrors(&stop);
  }
  data.addReceivedBytes(0, 4096);
  data.recordError(recordOf(http_timeout_error, 12002));
  handling.handleErrors(&stop);
  EXPECT_EQ(control.calls, std::vector<std::string>{"pause"});
}

TEST_F(ErrorHandlingTest, ABackOffWaitsTwiceInItsRangesAndResumesThenTheThirdPauses) {
  start("/single?size=100", true);
  data.status().addBytesWritten(500);
  clock.randoms = {3, 7};
  data.recordError(recordOf(http_backoff_error, 503, 5));
  zjqtest::EngineLogTail log;
  handling.handleErrors(&stop);
  EXPECT_EQ(data.progress().bytesWritten, 500u) << "the stream itself counts from 0 when it starts again";
  data.recordError(recordOf(http_backoff_error, 503, 5));
  handling.handleErrors(&stop);
  EXPECT_EQ(clock.waits, (std::vector<std::chrono::milliseconds>{13s, 37s}));
  EXPECT_EQ(control.calls, (std::vector<std::string>{"resume", "resume"}));
  std::vector<std::string> info = log.newMessages("[INFO]");
  EXPECT_EQ(std::count(info.begin(), info.end(),
                       "some intermittent error. Retrying now (after wait). Error code is 503 and error type is -40"),
            2);

  data.recordError(recordOf(http_backoff_error, 503, 5));
  handling.handleErrors(&stop);
  EXPECT_EQ(control.calls.back(), "pause");
  EXPECT_EQ(data.lastError().code, kEngineHttpError);
}

TEST_F(ErrorHandlingTest, AStopDuringTheBackOffWaitEndsItWithoutResuming) {
  // The real clock, told when the wait has begun.
  class SignallingClock : public zjqtest::ScriptedClock {
   public:
    bool waitUnlessStopped(std::chrono::milliseconds duration, platform::ManualResetEvent& stop) override {
      waiting.set();
      return systemDownloadClock().waitUnlessStopped(duration, stop);
    }
    platform::ManualResetEvent waiting;
  } realWait;
  DownloadGlobalData waitingData(realWait);
  RecordingControl waitingControl(waitingData);
  DownloadErrorHandling waitingHandling(waitingData, waitingControl);
  waitingData.recordError(recordOf(http_backoff_error, 503, 30));

  auto started = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    realWait.waiting.wait();
    waitingData.requestStop();
  });
  waitingHandling.handleErrors(&stop);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the 30 s wait ran out instead";
  EXPECT_TRUE(waitingControl.calls.empty());
}

TEST_F(ErrorHandlingTest, AFatalErrorWithTheSameETagEndsTheDownloadKeepingItsFiles) {
  start("/same.bin?size=1000");
  data.recordError(recordOf(ERROR_HTTP_UNAUTHORIZED, 401));
  handling.handleErrors(&stop);
  EXPECT_TRUE(stop);
  EXPECT_EQ(control.calls, (std::vector<std::string>{"terminate", "state 7"}));
  EXPECT_EQ(data.lastError().code, kEngineNotAuthorised);
  EXPECT_FALSE(data.lastError().recoverable);
  EXPECT_EQ(data.progress().state, ERROR_STATE);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(postedError(0).code, kEngineNotAuthorised);
  EXPECT_TRUE(fs::exists(data.temporaryPath()));
}

TEST_F(ErrorHandlingTest, AFileThatChangedOnTheServerEndsAsRestartAndItsFilesAreDeleted) {
  start("/changing.bin?size=1000&etag=changing");
  data.recordError(recordOf(ERROR_HTTP_NOT_FOUND, 404));
  handling.handleErrors(&stop);
  EXPECT_TRUE(stop);
  EXPECT_EQ(control.calls, (std::vector<std::string>{"terminate", "cleanup", "state 7"}));
  DownloadError error = data.lastError();
  EXPECT_EQ(error.code, kEngineFileChanged);
  EXPECT_EQ(error.message, "Bits have changed on the server. All files should be downloaded again now");
  EXPECT_EQ(error.action, static_cast<std::uint32_t>(ACTION_RESTART));
  EXPECT_FALSE(error.recoverable);
  EXPECT_FALSE(fs::exists(at("dl")));
}

TEST_F(ErrorHandlingTest, AFileRemovedFromTheServerFailsTheReCheckAndCountsAsChanged) {
  start("/removed.bin?size=1000&status=404&after=2");
  EXPECT_TRUE(hasETagChanged(data));
  EXPECT_EQ(data.lastError().code, kEngineNotFound) << "the failed re-check's own error";
}

TEST_F(ErrorHandlingTest, TheCallersSingleStreamSkipsTheETagReCheck) {
  start("/single.bin?size=1000&etag=changing", true);
  std::size_t requests = faults.requests().size();
  data.recordError(recordOf(ERROR_HTTP_NOT_FOUND, 404));
  handling.handleErrors(&stop);
  EXPECT_EQ(faults.requests().size(), requests);
  EXPECT_EQ(data.lastError().code, kEngineNotFound);
}

TEST_F(ErrorHandlingTest, ABusyThreadSilentForMoreThan55SecondsHasItsJobCancelled) {
  data.createThreadActivity(3);
  data.noteJobStart(0);  // busy, no activity since its start
  data.noteJobStart(1);
  data.noteThreadActivity(1);
  clock.wallSeconds += 55;
  handling.cancelHungJobs();
  EXPECT_TRUE(control.calls.empty());

  clock.wallSeconds += 1;
  zjqtest::EngineLogTail log;
  handling.cancelHungJobs();
  EXPECT_EQ(control.calls, (std::vector<std::string>{"cancel 0", "cancel 1"}));
  EXPECT_EQ(log.newMessages("[INFO]"),
            (std::vector<std::string>{
                "Canceling the job for thread 0. The thread seems to be hanged since no activity for the last 56 "
                "seconds. time reported is 1700000000",
                "Canceling the job for thread 1. The thread seems to be hanged since no activity for the last 56 "
                "seconds. time reported is 1700000000"}));

  // An idle thread is never cancelled.
  data.noteJobEnd(0);
  data.noteJobEnd(1);
  control.calls.clear();
  clock.wallSeconds += 100;
  handling.cancelHungJobs();
  EXPECT_TRUE(control.calls.empty());
}

TEST_F(ErrorHandlingTest, MoreThan100CancellationsWithoutActivityPauseTheDownloadAsDeadConnections) {
  data.createThreadActivity(2);
  data.noteJobStart(0);
  clock.wallSeconds += 56;
  for (int i = 0; i < 100; ++i) handling.cancelHungJobs();
  data.noteJobStart(1);
  data.noteThreadActivity(1);  // another thread shows activity: the count starts again
  handling.cancelHungJobs();
  data.noteJobEnd(1);
  for (int i = 0; i < 100; ++i) handling.cancelHungJobs();
  handling.handleErrors(&stop);
  EXPECT_TRUE(control.calls.back() != "pause");

  handling.cancelHungJobs();  // the 101st since the reset
  handling.handleErrors(&stop);
  EXPECT_EQ(control.calls.back(), "pause");
  EXPECT_EQ(data.lastError().code, kEngineConnectionLost);
  EXPECT_EQ(data.lastError().systemError, 503u);
  EXPECT_EQ(data.lastError().message,
            "Dead connections maximum limit reached. Either the server is not responding or the network bandwidth is "
            "too low. Try after some time.");
}

TEST_F(ErrorHandlingTest, HungThreadsAreNotLookedForInSingleStreamMode) {
  start("/single?size=100", true);
  data.createThreadActivity(1);
  data.noteJobStart(0);
  clock.wallSeconds += 1000;
  handling.cancelHungJobs();
  EXPECT_TRUE(control.calls.empty());
}

}  // namespace
