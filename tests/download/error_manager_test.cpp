// The error manager: the code and action of each error type, the retry limits and what resets them,
// the back-off waits, the file-system table, and the order in which recorded errors are taken.
#include "download/download_error_manager.h"
#include "download/download_global_data.h"
#include "tests/download/download_network.h"
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zjqtest::ScriptedClock;

// Tests that read the engine log's new lines.
class ErrorManagerTest : public zjqtest::EngineTest {};

// Fills only the three common fields. segmentIndex and retryAfterSeconds keep the record's
// defaults, so a test that depends on either must set it on the returned record.
DownloadErrorRecord recordOf(DownloadErrorType type, std::uint32_t code = 0, std::string message = {}) {
  DownloadErrorRecord record;
  record.type = type;
  record.code = code;
  record.message = std::move(message);
  return record;
}

// One row of the table below. The code goes in as the system's error number and must come back
// unchanged in systemError, while engineCode is what the manager has to derive from it.
struct TypeCase {
  DownloadErrorType type;
  std::uint32_t code;
  std::int32_t engineCode;
  ErrorAction action;
  bool recoverable;
};

// These are the actions for a first occurrence, with no retry limit reached yet. ERROR_FILE_SYSTEM
// has two rows because its result depends on the code: 112 pauses and is recoverable, 2 is fatal
// and is not. ERROR_HTTP_RANGE_NOT_HONOURED is the one row that is fatal and still recoverable, so
// neither field can be worked out from the other.
TEST(ErrorManager, EachTypeHasItsCodeAndAction) {
  const TypeCase cases[] = {
      {ERROR_NONE, 0, 0, ACTION_NONE, true},
      {ERROR_FILE_SYSTEM, 112, kEngineDiskFull, ACTION_PAUSE, true},
      {ERROR_FILE_SYSTEM, 2, kEngineFileSystem, ACTION_FATAL, false},
      {ERROR_HTTP_FATAL, 416, kEngineHttpError, ACTION_FATAL, false},
      {ERROR_HTTP_NOT_FOUND, 404, kEngineNotFound, ACTION_FATAL, false},
      {ERROR_HTTP_CANNOT_CONNECT, 12029, kEngineCannotConnect, ACTION_PAUSE, true},
      {ERROR_HTTP_CONNECTION_ERR, 12030, kEngineConnectionLost, ACTION_RETRY, true},
      {http_timeout_error, 12002, kEngineConnectionLost, ACTION_RETRY, true},
      {ERROR_HTTP_UNAUTHORIZED, 401, kEngineNotAuthorised, ACTION_FATAL, false},
      {ERROR_HTTP_PROXY_AUTH, 407, kEngineProxyAuthRequired, ACTION_PAUSE, true},
      {ERROR_HTTP_INTERMITTENT, 503, kEngineHttpError, ACTION_RETRY, true},
      {http_backoff_error, 503, kEngineHttpError, ACTION_WAIT_AND_RETRY, true},
      {ERROR_HTTP_INVALID_RESPONSE, 12152, kEngineHttpError, ACTION_RETRY, true},
      {ERROR_DEAD_CONNECTIONS, 503, kEngineConnectionLost, ACTION_PAUSE, true},
      {ERROR_SEGMENT_VALIDATION_FAILURE, 417, kEngineSegmentValidation, ACTION_RETRY, true},
      {ERROR_NOT_INITIALIZED, 0, kEngineHttpError, ACTION_FATAL, false},
      {ERROR_OUT_OF_MEMORY, 8, kEngineHttpError, ACTION_FATAL, false},
      {ERROR_HTTP_RANGE_NOT_HONOURED, 200, kEngineHttpError, ACTION_FATAL, true},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " code " + std::to_string(c.code));
    // A new manager for each row keeps the counts of earlier rows out of this one.
    DownloadErrorManager manager;
    EXPECT_EQ(manager.classifyError(recordOf(c.type, c.code, "what happened")), c.action);
    DownloadError error;
    manager.copyLastError(&error);
    EXPECT_EQ(error.code, c.engineCode);
    EXPECT_EQ(error.systemError, c.code);
    EXPECT_EQ(error.action, static_cast<std::uint32_t>(c.action));
    EXPECT_EQ(error.recoverable, c.recoverable);
    // A file-system error takes its text from the file-system table instead of the record, so the
    // recorded message is not expected back. The texts themselves are checked in the
    // FileSystemErrors test.
    if (c.type != ERROR_FILE_SYSTEM) {
      EXPECT_EQ(error.message, "what happened");
    }
  }
}

// Each type gets a manager of its own and is driven one error past its limit.
// ERROR_HTTP_INVALID_RESPONSE is logged under the name ERROR_HTTP_INTERMITTENT, which is why the
// table pairs each type with the name to expect.
TEST_F(ErrorManagerTest, ConnectionTimeOutAndIntermittentErrorsAreRetriedTwelveTimesThenPause) {
  const std::pair<DownloadErrorType, const char*> types[] = {
      {ERROR_HTTP_CONNECTION_ERR, "ERROR_HTTP_CONNECTION_ERR"},
      {http_timeout_error, "http_timeout_error"},
      {ERROR_HTTP_INTERMITTENT, "ERROR_HTTP_INTERMITTENT"},
      {ERROR_HTTP_INVALID_RESPONSE, "ERROR_HTTP_INTERMITTENT"},
  };
  for (auto [type, name] : types) {
    SCOPED_TRACE(name);
    DownloadErrorManager manager;
    for (int i = 1; i <= 12; ++i) ASSERT_EQ(manager.classifyError(recordOf(type)), ACTION_RETRY) << i;
    // Opened after the twelve retries, so the comparison covers just what the thirteenth error
    // logs.
    zjqtest::EngineLogTail log;
    EXPECT_EQ(manager.classifyError(recordOf(type)), ACTION_PAUSE);
    // The number in the line is the count including the error that went over: 12 retries and this
    // one make 13.
    EXPECT_EQ(log.newMessages("[INFO]"), std::vector<std::string>{std::string("Retry count overshoot for ") + name + " - 13"});
    // The counter starts again after the pause.
    EXPECT_EQ(manager.classifyError(recordOf(type)), ACTION_RETRY);
  }
}

// All three kinds of counter are first brought exactly to their limits: 12 time-outs, 2 back-offs
// and 10 rejections of one segment. One more error of each kind then shows which counters the
// reset touched.
TEST_F(ErrorManagerTest, DataResetsTheIntermittentCountersButNeitherBackOffNorSegmentCounters) {
  ScriptedClock clock;
  DownloadErrorManager manager(clock);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(manager.classifyError(recordOf(http_timeout_error)), ACTION_RETRY);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(manager.classifyError(recordOf(http_backoff_error)), ACTION_WAIT_AND_RETRY);
  DownloadErrorRecord rejected = recordOf(ERROR_SEGMENT_VALIDATION_FAILURE, 417);
  // Rejections are counted under this index, so the same record has to be used again after the
  // reset to reach the same counter.
  rejected.segmentIndex = 4;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(manager.classifyError(rejected), ACTION_RETRY);

  zjqtest::EngineLogTail log;
  manager.resetIntermittentCounters();
  // One line is expected because the time-out counter is the only intermittent one above zero
  // here. The text is compared character for character, so a change of the engine's wording fails
  // this test.
  EXPECT_EQ(log.newMessages("[INFO]"), std::vector<std::string>{"resetting intermitent error 9 from to 12 to 0"});
  for (int i = 0; i < 12; ++i) EXPECT_EQ(manager.classifyError(recordOf(http_timeout_error)), ACTION_RETRY) << i;
  EXPECT_EQ(manager.classifyError(recordOf(http_timeout_error)), ACTION_PAUSE);
  // The third back-off and, below, the eleventh rejection go over their limits, which shows that
  // both counts survived the reset. The back-off ends in a pause, the rejection in a fatal error.
  EXPECT_EQ(manager.classifyError(recordOf(http_backoff_error)), ACTION_PAUSE);
  EXPECT_EQ(manager.classifyError(rejected), ACTION_FATAL);
}

TEST_F(ErrorManagerTest, BackOffWaitsTenToFourteenSecondsThenThirtyToThirtyNineThenPauses) {
  // Ten values cover every remainder of both divisions below. With 7, for example, the first wait
  // is 10 + 2 = 12 seconds and the second 30 + 7 = 37.
  for (std::uint32_t random = 0; random < 10; ++random) {
    SCOPED_TRACE("random " + std::to_string(random));
    ScriptedClock clock;
    // One value for each of the two waits. The third back-off pauses and sets no wait to be
    // checked.
    clock.randoms = {random, random};
    DownloadErrorManager manager(clock);
    DownloadErrorRecord backoff = recordOf(http_backoff_error, 503);
    // Shorter than the shortest possible wait of 10 seconds, so the server's value must not
    // shorten either one.
    backoff.retryAfterSeconds = 5;
    zjqtest::EngineLogTail log;
    ASSERT_EQ(manager.classifyError(backoff), ACTION_WAIT_AND_RETRY);
    // Read before the next classification, which replaces the last error.
    std::int32_t first = manager.lastError().retryAfterSeconds;
    EXPECT_EQ(first, static_cast<std::int32_t>(10 + random % 5));
    ASSERT_EQ(manager.classifyError(backoff), ACTION_WAIT_AND_RETRY);
    std::int32_t second = manager.lastError().retryAfterSeconds;
    EXPECT_EQ(second, static_cast<std::int32_t>(30 + random % 10));
    EXPECT_EQ(manager.classifyError(backoff), ACTION_PAUSE);
    EXPECT_EQ(manager.lastError().code, kEngineHttpError);
    EXPECT_EQ(log.newMessages("[INFO]"),
              (std::vector<std::string>{"Retrying in http_backoff_error. Retry Count- 1, Retry Val- " + std::to_string(first),
                                        "Retrying in http_backoff_error. Retry Count- 2, Retry Val- " + std::to_string(second),
                                        "Retry count overshoot for http_backoff_error - 3"}));
  }
}

TEST(ErrorManager, ALongerRetryAfterThanTheBackOffIsWaitedInFull) {
  ScriptedClock clock;
  DownloadErrorManager manager(clock);
  DownloadErrorRecord backoff = recordOf(http_backoff_error, 429);
  // Above the longest wait of either step, 14 and 39 seconds, so the result is 50 both times
  // whatever random number is drawn.
  backoff.retryAfterSeconds = 50;
  manager.classifyError(backoff);
  EXPECT_EQ(manager.lastError().retryAfterSeconds, 50);
  manager.classifyError(backoff);
  EXPECT_EQ(manager.lastError().retryAfterSeconds, 50);
  // The next error of another type carries no wait of its own.
  manager.classifyError(recordOf(http_timeout_error));
  EXPECT_EQ(manager.lastError().retryAfterSeconds, 0);
}

TEST_F(ErrorManagerTest, SegmentRejectionsAreCountedPerSegment) {
  DownloadErrorManager manager;
  DownloadErrorRecord first = recordOf(ERROR_SEGMENT_VALIDATION_FAILURE, 417);
  first.segmentIndex = 1;
  DownloadErrorRecord other = first;
  other.segmentIndex = 2;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(manager.classifyError(first), ACTION_RETRY);
  // With one counter for all segments this would be the eleventh rejection and come back fatal.
  EXPECT_EQ(manager.classifyError(other), ACTION_RETRY);
  zjqtest::EngineLogTail log;
  EXPECT_EQ(manager.classifyError(first), ACTION_FATAL);
  // A segment rejected too often ends the download but stays recoverable, unlike most fatal rows
  // of the type table.
  EXPECT_TRUE(manager.lastError().recoverable);
  EXPECT_EQ(manager.lastError().code, kEngineSegmentValidation);
  EXPECT_EQ(log.newMessages("[INFO]"),
            std::vector<std::string>{"Retry count overshoot for ERROR_SEGMENT_VALIDATION_FAILURE - 11"});
  // Going over the limit also sets this segment's count back, so its next rejection is a first one
  // again.
  EXPECT_EQ(manager.classifyError(first), ACTION_RETRY);
}

TEST(ErrorManager, ClearingTheCountersStartsEveryTypeAgain) {
  DownloadErrorManager manager;
  // Brings the counter to its limit: without the clearing, the next error would pause.
  for (int i = 0; i < 12; ++i) manager.classifyError(recordOf(ERROR_HTTP_CONNECTION_ERR));
  manager.clearCounters();
  EXPECT_EQ(manager.classifyError(recordOf(ERROR_HTTP_CONNECTION_ERR)), ACTION_RETRY);
}

// One call of mapFileSystemError and all it must fill in. The path matters for its length, which
// for some errors chooses between kEngineInvalidPath and kEngineInvalidLongPath.
struct FileSystemCase {
  std::uint32_t win32Error;
  std::string path;
  std::int32_t code;
  ErrorAction action;
  bool recoverable;
  std::string message;
};

// For error 3 the code changes between 250 and 251 characters, while action and message stay the
// same. Error 206 gives the long-path code even for a path of two characters.
TEST(FileSystemErrors, MapToTheirCodesByErrorAndPathLength) {
  const std::string invalidPath =
      "The path used is invalid or unavailable and hence operation is not permitted at this path. It may be because "
      "of the long path name (more than 256  characters).";
  const std::string longPath = "The path specified is invalid. It may be because of the long path name (more than 256  characters).";
  const std::string access = "Access is denied to read or write the file (or directory) at the given location.";
  const std::string full = "The disk is full to create file.";
  const std::string other = "There is some error in handling the file system.";
  // 250 characters of which 50 take two bytes in UTF-8: Windows counts characters.
  std::string wide250;
  // 50 characters of two bytes and 200 of one make 300 bytes but 250 characters. Measuring bytes
  // would wrongly give this path the long-path code.
  for (int i = 0; i < 50; ++i) wide250 += "\xC3\xA9";
  wide250 += std::string(200, 'a');
  const FileSystemCase cases[] = {
      {3, std::string(250, 'p'), kEngineInvalidPath, ACTION_PAUSE, true, invalidPath},
      {3, std::string(251, 'p'), kEngineInvalidLongPath, ACTION_PAUSE, true, invalidPath},
      {3, wide250, kEngineInvalidPath, ACTION_PAUSE, true, invalidPath},
      {53, "/x", kEngineInvalidPath, ACTION_PAUSE, true, invalidPath},
      {64, "/x", kEngineInvalidPath, ACTION_PAUSE, true, invalidPath},
      {161, std::string(300, 'p'), kEngineInvalidLongPath, ACTION_PAUSE, true, invalidPath},
      {5, "/x", kEngineAccessDenied, ACTION_PAUSE, true, access},
      {112, "/x", kEngineDiskFull, ACTION_PAUSE, true, full},
      {206, "/x", kEngineInvalidLongPath, ACTION_PAUSE, true, longPath},
      {2, "/x", kEngineFileSystem, ACTION_FATAL, false, other},
      {183, "/x", kEngineFileSystem, ACTION_FATAL, false, other},
  };
  for (const FileSystemCase& c : cases) {
    SCOPED_TRACE("error " + std::to_string(c.win32Error) + " path of " + std::to_string(c.path.size()) + " bytes");
    DownloadError error;
    mapFileSystemError(c.win32Error, &error, c.path);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.systemError, c.win32Error);
    EXPECT_EQ(error.action, static_cast<std::uint32_t>(c.action));
    EXPECT_EQ(error.recoverable, c.recoverable);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(ErrorManager, JobsEndForGoodOnlyOnFatalHttpTypes) {
  // Runs over the plain numbers rather than a list of names, so the types that must not be fatal
  // are checked as well.
  for (int type = 0; type <= 21; ++type) {
    bool fatal = type == 4 || type == ERROR_HTTP_FATAL || type == ERROR_HTTP_NOT_FOUND ||
                 type == ERROR_HTTP_UNAUTHORIZED || type == ERROR_HTTP_RANGE_NOT_HONOURED;
    EXPECT_EQ(isJobFatalErrorType(static_cast<DownloadErrorType>(type)), fatal) << type;
  }
}

TEST_F(ErrorManagerTest, RecordedErrorsAreTakenLowestTypeFirstEachRecordCounting) {
  DownloadGlobalData data;
  DownloadError out;
  DownloadErrorType type = ERROR_NONE;
  // With nothing recorded the call answers ACTION_NONE.
  EXPECT_EQ(data.processErrors(&out, &type), ACTION_NONE);

  // Recorded in the reverse of the expected order, so taking them by arrival would fail the checks
  // below.
  data.recordError(recordOf(ERROR_HTTP_INTERMITTENT, 503));
  data.recordError(recordOf(http_timeout_error, 12002));
  data.recordError(recordOf(ERROR_HTTP_CONNECTION_ERR, 12030));
  EXPECT_EQ(data.processErrors(&out, &type), ACTION_RETRY);
  EXPECT_EQ(type, ERROR_HTTP_CONNECTION_ERR);
  EXPECT_EQ(out.systemError, 12030u);
  EXPECT_EQ(data.processErrors(&out, &type), ACTION_RETRY);
  EXPECT_EQ(type, http_timeout_error);
  EXPECT_EQ(data.processErrors(&out, &type), ACTION_RETRY);
  EXPECT_EQ(type, ERROR_HTTP_INTERMITTENT);
  EXPECT_EQ(out.code, kEngineHttpError);

  // Fourteen threads report a time-out in the same half second: the thirteenth pauses, and the
  // rest of the list goes with it.
  for (int i = 0; i < 14; ++i) data.recordError(recordOf(http_timeout_error, 12002));
  // Cleared so that the check below proves this call set the type, not the calls before it.
  type = ERROR_NONE;
  // One call counts all the waiting records of a type, not just the first. Fourteen exceed the
  // limit of twelve within this single call, so no retry is reported in between.
  EXPECT_EQ(data.processErrors(&out, &type), ACTION_PAUSE);
  EXPECT_EQ(type, http_timeout_error);
  EXPECT_EQ(out.code, kEngineConnectionLost);
  EXPECT_EQ(data.processErrors(&out, &type), ACTION_NONE);
}

TEST_F(ErrorManagerTest, AnErrorOfNoConsequenceLeavesTheTypeUnset) {
  DownloadGlobalData data;
  data.recordError(recordOf(ERROR_NONE));
  DownloadError out;
  // Starts at a value other than ERROR_NONE, so that even writing the record's own type here would
  // be noticed.
  DownloadErrorType type = http_backoff_error;
  EXPECT_EQ(data.processErrors(&out, &type), ACTION_NONE);
  EXPECT_EQ(type, http_backoff_error);
  DownloadErrorType untouched = ERROR_NONE;
  // The answer is the same as for the recorded ERROR_NONE above: ACTION_NONE alone does not tell a
  // caller whether anything had been recorded.
  EXPECT_EQ(data.processErrors(&out, &untouched), ACTION_NONE);
}

}  // namespace
