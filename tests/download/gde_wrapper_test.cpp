// The service-client download adaptor where no transfer runs: what each download state found by a
// poll ends with, and the answers of a download that never starts.
#include "download/gde_wrapper.h"

#include "download/file_downloader.h"
#include "runtime/default_log_file.h"
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zjqtest::LogLine;

class GDEWrapperTest : public zjqtest::EngineTest {
 protected:
  std::vector<LogLine> newAdaptorLines() { return zjqtest::linesOf(log_.newLines(), "GDEWrapper"); }

  std::unique_ptr<DefaultLogFile> defaultLog_ = std::make_unique<DefaultLogFile>();
  zjqtest::LogTail log_{zjqtest::engineSandbox().temp() + "/zarvojq.log"};
};

TEST_F(GDEWrapperTest, EachStateAPollFindsEndsTheDownloadOrPollsAgain) {
  const std::string target = at("client.zip");
  const std::string missing = at("missing.zip");
  writeFile("client.zip", "PK");
  std::filesystem::create_directory(at("folder.zip"));
  struct Case {
    std::int32_t state;
    std::string targetPath;
    std::optional<int> result;  // nothing: poll again
    LogLine line;               // level, component, message; no line when the message is empty
  };
  const std::vector<Case> cases = {
      {PAUSE_REQUESTED_STATE, target, std::nullopt, {"[DEBUG]", "GDEWrapper", "Unhandled error during download : 0"}},
      {SUSPENDED_STATE, target, kGdeDownloadFailed, {"[DEBUG]", "GDEWrapper", "Download failed with error : 1"}},
      {STOPPING_STATE, target, std::nullopt, {"[DEBUG]", "GDEWrapper", "Unhandled error during download : 2"}},
      // The engine is idle on its way to its final state: not a success.
      {STOPPED_STATE, target, std::nullopt, {"[DEBUG]", "GDEWrapper", "Download stopped"}},
      {RUNNING_STATE, target, std::nullopt, {}},
      {COMPLETE_STATE, target, kGdeDownloaded, {"[INFO]", "GDEWrapper", "Download successfully completed"}},
      {COMPLETE_STATE, missing, kGdeDownloadFailed,
       {"[ERROR]", "GDEWrapper", "Download completed but no file is at " + missing}},
      {COMPLETE_STATE, at("folder.zip"), kGdeDownloadFailed,
       {"[ERROR]", "GDEWrapper", "Download completed but no file is at " + at("folder.zip")}},
      {RENAME_ERROR_STATE, target, kGdeDownloadFailed, {"[DEBUG]", "GDEWrapper", "Download failed with error : 6"}},
      {ERROR_STATE, target, kGdeDownloadFailed, {"[DEBUG]", "GDEWrapper", "Download failed with error : 7"}},
      {PAUSED_STATE, target, std::nullopt, {"[DEBUG]", "GDEWrapper", "Unhandled error during download : 8"}},
      {-1, target, std::nullopt, {"[DEBUG]", "GDEWrapper", "Unhandled error during download : -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + c.targetPath);
    EXPECT_EQ(GDEWrapper::endOfPoll(c.state, c.targetPath), c.result);
    std::vector<LogLine> expected;
    if (!c.line.message.empty()) expected.push_back(c.line);
    EXPECT_EQ(newAdaptorLines(), expected);
  }
}

TEST_F(GDEWrapperTest, NoRecordIsRefused) {
  EXPECT_EQ(GDEWrapper::download(nullptr), kGdeNoRecord);
  EXPECT_EQ(newAdaptorLines(), (std::vector<LogLine>{{"[DEBUG]", "GDEWrapper", "No data for download engine"}}));
}

TEST_F(GDEWrapperTest, AnEmptyUrlIsRefusedByTheEngineInit) {
  ClientDownloadRecord record{"", work_.string(), "client.zip", "", ""};
  EXPECT_EQ(GDEWrapper::download(&record), kGdeNotStarted);
  EXPECT_EQ(newAdaptorLines(), (std::vector<LogLine>{{"[DEBUG]", "GDEWrapper",
                                                      "Failed to initiate the file downloader with error : -10"}}));
}

// A folder below a regular file cannot be made: the start fails before any request is sent.
TEST_F(GDEWrapperTest, AStartTheEngineRefusesAnswersNotStartedWithTheEngineCodeAndLogsNoPassword) {
  writeFile("plain-file", "");
  constexpr char kPassword[] = "zjq-adaptor-secret";
  ClientDownloadRecord record{"http://127.0.0.1:9/client.zip", at("plain-file") + "/below", "client.zip",
                              "zjq-adaptor-user", kPassword};
  DownloadInput input;
  GDEWrapper::fillDownloadInput(&record, input);
  FileDownloader engine;
  ASSERT_EQ(engine.init(input), kDownloadOk);
  EXPECT_NE(engine.start(), kDownloadOk);
  DownloadError error;
  engine.getError(&error);
  engine.stop();
  ASSERT_NE(error.code, 0);

  EXPECT_EQ(GDEWrapper::download(&record), kGdeNotStarted);
  EXPECT_EQ(newAdaptorLines(),
            (std::vector<LogLine>{{"[DEBUG]", "GDEWrapper",
                                   "Failed to start the file download with error : " + std::to_string(error.code)}}));
  EXPECT_EQ(zjqtest::fileBytes(zjqtest::engineSandbox().temp() + "/zarvojq.log").find(kPassword), std::string::npos);
  EXPECT_EQ(zjqtest::engineLogText().find(kPassword), std::string::npos);
}

}  // namespace
