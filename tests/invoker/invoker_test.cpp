// The invoker's command-line forms and its check-then-invoke pass, against a recording fake updater.
#include "invoker/command_utils.h"
#include "invoker/invoker_utility.h"

#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zjqtest::LogLine;

// What the fake updater saw, and how it answers.
struct FakeUpdater {
  std::int32_t checkResult = UpdaterStatus_WaitForCallback;
  std::int32_t callbackStatus = UpdaterStatus_Success;
  std::int32_t invokeResult = UpdaterStatus_Success;

  int checks = 0;
  UpdaterRequest checkRequest{};
  std::string checkCallerName;
  std::string checkCallerVersion;
  bool callbackGiven = false;
  std::thread callbackThread;

  int invocations = 0;
  std::int32_t invocationType = 0;
  std::string invocationCaller;
  bool appsNull = false;
  std::optional<std::vector<std::string>> kdrTexts;
  int releases = 0;
};

FakeUpdater* gFake = nullptr;

std::int32_t fakeCheck(const UpdaterRequest* request, UpdaterCallback callback) {
  FakeUpdater& fake = *gFake;
  ++fake.checks;
  fake.checkRequest = *request;
  fake.checkCallerName = request->callerName;
  fake.checkCallerVersion = request->callerVersion;
  fake.callbackGiven = callback != nullptr;
  if (fake.checkResult == UpdaterStatus_WaitForCallback) {
    std::int32_t status = fake.callbackStatus;
    fake.callbackThread = std::thread([callback, status] {
      std::this_thread::sleep_for(30ms);  // after the invoker has started to poll
      callback(status);
    });
  }
  return fake.checkResult;
}

void recordInvocation(const InvocationRequest* request) {
  ++gFake->invocations;
  gFake->invocationType = request->type;
  gFake->invocationCaller = request->callerName;
}

std::int32_t fakeInvoke(const InvocationRequest* request) {
  recordInvocation(request);
  gFake->appsNull = request->apps == nullptr;
  return gFake->invokeResult;
}

std::int32_t fakeInvokeKDR(const InvocationRequest* request) {
  recordInvocation(request);
  const KDRAppRecord& app = *request->kdrApp;
  gFake->kdrTexts = std::vector<std::string>{app.appId, app.appVersion, app.appProfileScope, app.appPath,
                                             app.callerId};
  return gFake->invokeResult;
}

void fakeRelease() { ++gFake->releases; }

class InvokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeSettings("invoker.callbackPollMs = 5\n");
    gFake = &fake_;
  }
  void TearDown() override {
    if (fake_.callbackThread.joinable()) fake_.callbackThread.join();
    gFake = nullptr;
  }

  int runWith(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ZJQInvokerUtility");
    UpdaterEntryPoints fakes{fakeCheck, fakeInvoke, fakeInvokeKDR, fakeRelease};
    int exitCode = runInvokerUtility(arguments, fakes);
    if (fake_.callbackThread.joinable()) fake_.callbackThread.join();
    return exitCode;
  }

  // The lines of `component` logged since the last call.
  std::vector<LogLine> newLinesOf(const char* component) { return zjqtest::linesOf(log_.newLines(), component); }
  std::vector<LogLine> newHelperLines() { return newLinesOf(kHelper); }

  static constexpr char kHelper[] = "ZarvoJQInvokerUtilityHelper";

  zjqtest::Sandbox sandbox_;
  zjqtest::LogTail log_{sandbox_.temp() + "/zarvojq.log"};
  FakeUpdater fake_;
};

LogLine helperLine(const char* level, std::string message) {
  return {level, "ZarvoJQInvokerUtilityHelper", "ZarvoJQInvokerUtility :" + message};
}

// What the helper logs up to the invocation: the check call, then the wait for the callback.
std::vector<LogLine> checkLines() { return {helperLine("[INFO]", " inside getLatestJQApplication")}; }
std::vector<LogLine> checkAndWaitLines() {
  return {helperLine("[INFO]", " inside getLatestJQApplication"),
          helperLine("[ERROR]", "inside waitForCFUCallBack."),
          helperLine("[ERROR]", "  ZarvoJQ_CFUCallbackFn is invoked")};
}

// The helper's lines of a run whose check passes: the invocation of `type`, its failure line when
// `invocationLine` is given, and the release step.
std::vector<LogLine> runLines(std::int32_t type, const char* invocationLine = nullptr) {
  std::vector<LogLine> lines = checkAndWaitLines();
  lines.push_back(helperLine("[ERROR]", type == 13 ? " inside invokeJQApplicationForKDR." : " inside invokeJQApplication."));
  if (invocationLine) lines.push_back(helperLine("[ERROR]", invocationLine));
  lines.push_back(helperLine("[ERROR]", " ZarvoJQ_ReleaseRef called."));
  return lines;
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  std::int32_t type;  // 0: nothing runs
  std::vector<std::string> kdrTexts = {};
  std::vector<std::string> parserLines = {};  // what the parser logs ("Did not receive expected argument")
};

std::vector<std::string> missing(const std::string& prefix) { return {"Did not receive expected argument " + prefix}; }

const char kAppId[] = "--appID=APP1";
const char kAppVersion[] = "--appVersion=2.0";
const char kScope[] = "--appProfileScope=user";
const char kAppPath[] = "--appPath=/opt/app";

TEST_F(InvokerTest, CommandLineFormsChooseTheInvocation) {
  const std::vector<std::string> kApp = {"APP1", "2.0", "user", "/opt/app"};
  auto withCaller = [&](std::string caller) {
    std::vector<std::string> texts = kApp;
    texts.push_back(std::move(caller));
    return texts;
  };
  const CommandLineCase cases[] = {
      {"no arguments", {}, 11},
      {"scheduled", {"-mode=scheduled"}, 12},
      {"mode is case-sensitive", {"-mode=Scheduled"}, 11},
      {"empty mode", {"-mode="}, 11},
      {"other mode", {"-mode=daily"}, 11},
      {"--mode= holds the prefix", {"--mode=scheduled"}, 12},
      {"no mode prefix", {"scheduled"}, 0, {}, missing("-mode=")},
      {"two arguments", {"-mode=scheduled", "x"}, 0},
      {"three arguments", {kAppId, kAppVersion, kScope}, 0},
      {"four application arguments", {kAppId, kAppVersion, kScope, kAppPath}, 13, withCaller("10")},
      {"caller identifier", {kAppId, kAppVersion, kScope, kAppPath, "--callerId=77"}, 13, withCaller("77")},
      {"caller identifier without prefix",
       {kAppId, kAppVersion, kScope, kAppPath, "77"},
       13,
       withCaller("10"),
       missing("--callerId=")},
      {"empty caller identifier", {kAppId, kAppVersion, kScope, kAppPath, "--callerId="}, 13, withCaller("")},
      {"prefixes out of order", {kAppVersion, kAppId, kScope, kAppPath}, 0, {}, missing("--appID=")},
      {"last prefix missing", {kAppId, kAppVersion, kScope, "/opt/app"}, 0, {}, missing("--appPath=")},
      {"missing prefix with caller",
       {kAppId, kAppVersion, "user", kAppPath, "--callerId=77"},
       0,
       {},
       missing("--appProfileScope=")},
      {"prefix inside a longer argument",
       {"x--appID=abc", kAppVersion, kScope, kAppPath},
       13,
       {"abc", "2.0", "user", "/opt/app", "10"}},
      {"bytes outside ASCII pass unchanged",
       {"--appID=caf\xc3\xa9", kAppVersion, kScope, "--appPath=/opt/\xe2\x82\xac"},
       13,
       {"caf\xc3\xa9", "2.0", "user", "/opt/\xe2\x82\xac", "10"}},
      {"six arguments", {kAppId, kAppVersion, kScope, kAppPath, "--callerId=1", "extra"}, 0},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakeUpdater{};
    EXPECT_EQ(0, runWith(c.arguments));
    std::vector<LogLine> parserLines;
    for (const std::string& message : c.parserLines) parserLines.push_back({"[INFO]", "ZarvoJQCommandUtils", message});
    std::vector<LogLine> logged = log_.newLines();
    EXPECT_EQ(parserLines, zjqtest::linesOf(logged, "ZarvoJQCommandUtils"));
    EXPECT_EQ(c.type == 0 ? std::vector<LogLine>{} : runLines(c.type), zjqtest::linesOf(logged, kHelper));
    if (c.type == 0) {
      EXPECT_EQ(0, fake_.checks);
      EXPECT_EQ(0, fake_.invocations);
      EXPECT_EQ(0, fake_.releases);
      continue;
    }
    ASSERT_EQ(1, fake_.checks);
    EXPECT_EQ(9, fake_.checkRequest.mode);
    EXPECT_EQ("JQInvokerUtility", fake_.checkCallerName);
    EXPECT_EQ("6.4.0.40", fake_.checkCallerVersion);
    EXPECT_EQ(nullptr, fake_.checkRequest.downloadPath);
    EXPECT_EQ(nullptr, fake_.checkRequest.clientPath);
    EXPECT_EQ(nullptr, fake_.checkRequest.reserved);
    EXPECT_TRUE(fake_.callbackGiven);
    ASSERT_EQ(1, fake_.invocations);
    EXPECT_EQ(c.type, fake_.invocationType);
    EXPECT_EQ("JQInvokerUtility", fake_.invocationCaller);
    if (c.type == 13) {
      ASSERT_TRUE(fake_.kdrTexts);
      EXPECT_EQ(c.kdrTexts, *fake_.kdrTexts);
    } else {
      EXPECT_TRUE(fake_.appsNull);
      EXPECT_FALSE(fake_.kdrTexts);
    }
    EXPECT_EQ(1, fake_.releases);
  }
}

TEST_F(InvokerTest, ACheckThatAnswersAtOnceEndsTheRun) {
  for (std::int32_t result : {257, 256, 0}) {
    SCOPED_TRACE(result);
    fake_ = FakeUpdater{};
    fake_.checkResult = result;
    EXPECT_EQ(0, runWith({}));
    std::vector<LogLine> expected = checkLines();
    expected.push_back(
        helperLine("[ERROR]", " ZarvoJQ_GetLatestJQApplication returned error code " + std::to_string(result)));
    EXPECT_EQ(expected, newHelperLines());
    EXPECT_EQ(1, fake_.checks);
    EXPECT_EQ(0, fake_.invocations);
    EXPECT_EQ(0, fake_.releases);
  }
}

TEST_F(InvokerTest, AFailedCheckInvokesNothing) {
  for (std::int32_t status : {259, 260, 0xFFFF}) {
    SCOPED_TRACE(status);
    fake_ = FakeUpdater{};
    fake_.callbackStatus = status;
    EXPECT_EQ(0, runWith({kAppId, kAppVersion, kScope, kAppPath}));
    std::vector<LogLine> expected = checkAndWaitLines();
    expected.push_back(helperLine("[ERROR]", "ZarvoJQ_CFUCallbackFn returned error code " + std::to_string(status)));
    EXPECT_EQ(expected, newHelperLines());
    EXPECT_EQ(1, fake_.checks);
    EXPECT_EQ(0, fake_.invocations);
    EXPECT_EQ(0, fake_.releases);
  }
}

TEST_F(InvokerTest, AFailedInvocationStillReleases) {
  fake_.invokeResult = UpdaterStatus_ErrorInvokingClient;
  EXPECT_EQ(0, runWith({"-mode=scheduled"}));
  EXPECT_EQ(1, fake_.invocations);
  EXPECT_EQ(1, fake_.releases);
  EXPECT_EQ(runLines(12, " ZarvoJQ_InvokeApplication returned error code 265"), newHelperLines());

  fake_ = FakeUpdater{};
  fake_.invokeResult = UpdaterStatus_Unknown;
  EXPECT_EQ(0, runWith({kAppId, kAppVersion, kScope, kAppPath}));
  EXPECT_EQ(1, fake_.invocations);
  EXPECT_EQ(1, fake_.releases);
  EXPECT_EQ(runLines(13, " ZarvoJQ_InvokeApplicationKDR returned error code 65535"), newHelperLines());
}

TEST_F(InvokerTest, TheCallbackEndsTheWaitAtOnce) {
  sandbox_.writeSettings("invoker.callbackPollMs = 120000\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, runWith({}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the wait slept out its poll interval";
  EXPECT_EQ(1, fake_.invocations);
}

TEST_F(InvokerTest, EachRunStartsWithAFreshHelper) {
  // A first run's callback status must not satisfy the next run's wait.
  fake_.callbackStatus = UpdaterStatus_JQClientMissing;
  runWith({});
  fake_ = FakeUpdater{};
  EXPECT_EQ(0, runWith({}));
  EXPECT_EQ(1, fake_.invocations);
}

TEST(CommandUtilsTest, ArgumentValueIsTheRestAfterThePrefix) {
  ZarvoJQCommandUtils utils;
  std::string out = "untouched";
  EXPECT_FALSE(utils.getArgumentValue(nullptr, "--appID=", out));
  EXPECT_EQ("untouched", out);
  EXPECT_FALSE(utils.getArgumentValue("--appId=x", "--appID=", out));
  EXPECT_EQ("untouched", out);
  EXPECT_TRUE(utils.getArgumentValue("--appID=", "--appID=", out));
  EXPECT_EQ("", out);
  EXPECT_TRUE(utils.getArgumentValue("a--appID=b--appID=c", "--appID=", out));
  EXPECT_EQ("b--appID=c", out);
}

}  // namespace
