// Launch identification and the check-then-invoke sequence, against fakes of the process list and of
// the two updater exports; product files are real, version-stamped copies of a small program.
#include "service/launch_identification.h"

#include "platform/files/installer_products.h"
#include "platform/sync/named_semaphore.h"
#include "runtime/default_log_file.h"
#include "service/launch_monitor_interface.h"
#include "tests/platform/forked_child.h"
#include "tests/platform/started_process.h"
#include "tests/service/child_process.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The version-prefix match.

struct PrefixCase {
  std::vector<std::string> prefixes;  // rows of "App.exe"
  std::string exe;
  std::string fileVersion;
  std::optional<std::string> matched;  // the row's prefix, nothing for no match
};

TEST(FindProductForProcessTest, ShortestCharacterPrefixWinsAndAnEqualVersionIsNoMatch) {
  const PrefixCase cases[] = {
      {{"9", "9.0"}, "App.exe", "9.0.1.2", "9"},
      {{"9.0"}, "App.exe", "9.0.1.2", "9.0"},
      {{"9.0.1.2"}, "App.exe", "9.0.1.2", std::nullopt},   // the prefix must be shorter
      {{"9.0.1.2", "9.0.1"}, "App.exe", "9.0.1.2", "9.0.1"},
      {{"10", "1"}, "App.exe", "10.2.0.0", "1"},          // shortest first, not the closest
      {{"1"}, "App.exe", "12.0.0.0", "1"},                // characters, not components
      {{"12.5"}, "App.exe", "12.50.0.0", "12.5"},
      {{"8"}, "App.exe", "9.0.0.0", std::nullopt},
      {{""}, "App.exe", "9.0.0.0", std::nullopt},         // an empty prefix never matches
      {{"9"}, "app.exe", "9.0.0.0", std::nullopt},        // names are compared case included
      {{"9"}, "App.exe", "", std::nullopt},
      {{"9"}, "", "9.0.0.0", std::nullopt},
  };
  for (const PrefixCase& c : cases) {
    ProductInfoTable table;
    for (const std::string& prefix : c.prefixes) table[{"App.exe", prefix}] = {"ID-" + prefix, ""};
    table[{"Apq.exe", "9"}] = {"OTHER", ""};
    table[{"", "9"}] = {"NO-NAME", ""};
    ProductKey key{c.exe, c.fileVersion};
    bool found = FindProductForProcess(table, key);
    EXPECT_EQ(found, c.matched.has_value()) << c.exe << " " << c.fileVersion;
    if (c.matched && found) {
      EXPECT_EQ(key.version, *c.matched) << c.fileVersion;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The Parvel edition choice.

struct EditionCase {
  std::string identifier;
  std::string fileVersion;
  std::optional<std::string> chosen;  // nothing: no choice, identifier unchanged
};

TEST(SelectParvelLeidTest, VersionTextDecidesTheIdentifier) {
  const EditionCase cases[] = {
      {"STD,PRO", "20.1.3.0", "PRO"},
      {"STD,PRO", "20.1.2.5", "STD"},
      {"STD,PRO", "20.1.1.0", std::nullopt},
      {"STD,PRO", "20.1.25.0", "STD"},      // the first character of the third part
      {"STD,PRO", "9.0.2.0", "STD"},        // "9" is not less than "15" as text
      {"STD,PRO", "2.0.3.0", "PRO"},
      {"STD,PRO", "100.0.2.0", std::nullopt},
      {"STD,PRO", "14.0.2.0", std::nullopt},
      {"STD,PRO", "1.0.2.0", std::nullopt},  // a proper prefix of "15" is less
      {"STD,PRO", "15.0.2.0", "STD"},
      {"STD,PRO", "20.1..0", std::nullopt},  // empty third part
      {"STD,PRO", "20.1", std::nullopt},     // fewer than three parts
      {"STD,PRO", "", std::nullopt},
      {"STD", "20.1.3.0", std::nullopt},
      {"STD,PRO,ENT", "20.1.3.0", std::nullopt},
      {"STD,", "20.1.2.0", "STD"},  // empty pieces count as pieces
      {"STD,", "20.1.3.0", ""},
  };
  for (const EditionCase& c : cases) {
    std::string identifier = c.identifier;
    EXPECT_EQ(SelectParvelLeid(identifier, c.fileVersion), c.chosen.has_value())
        << c.identifier << " " << c.fileVersion;
    EXPECT_EQ(identifier, c.chosen.value_or(c.identifier)) << c.identifier << " " << c.fileVersion;
  }
}

TEST(SplitLeidPairTest, ExactlyTwoPieces) {
  std::vector<std::string> pieces{"stale"};
  EXPECT_TRUE(SplitLeidPair("A,B", pieces));
  EXPECT_EQ(pieces, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(SplitLeidPair(",", pieces));
  EXPECT_EQ(pieces, (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(SplitLeidPair("A", pieces));
  EXPECT_FALSE(SplitLeidPair("", pieces));
  EXPECT_FALSE(SplitLeidPair("A,B,", pieces));
}

// Version 11: the installed edition, from the related-product store, decides.
class ParvelInstallerEditionTest : public ::testing::Test {
 protected:
  static constexpr char kCode1[] = "{11111111-AAAA-4000-8000-000000000001}";
  static constexpr char kCode2[] = "{22222222-BBBB-4000-8000-000000000002}";
  static constexpr char kOther[] = "{33333333-CCCC-4000-8000-000000000003}";

  void SetUp() override {
    sandbox_.writeSettings(std::string("monitor.parvelUpgradeCode1 = ") + kCode1 + "\nmonitor.parvelUpgradeCode2 = " +
                           kCode2 + "\nmonitor.parvelEditionMarker1 = F1F1\nmonitor.parvelEditionMarker2 = F2F2\n");
  }
  void writeStore(const std::string& text) {
    fs::path path = platform::installerProductsFilePath();
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  static std::string product(const char* upgradeCode, const char* middle) {
    return std::string(upgradeCode) + " = {00000000-" + middle + "-0000-0000-000000000000}\n";
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(ParvelInstallerEditionTest, MarkersOfTheRelatedProductsChooseTheEdition) {
  struct Case {
    std::string store;
    int edition;
  } cases[] = {
      {"", 255},
      {product(kCode1, "F1F1"), 1},
      {product(kCode2, "F2F2"), 2},
      {product(kCode1, "0000") + product(kCode1, "F1F1"), 1},  // later products of one code are read
      {product(kCode1, "F2F2"), 2},                             // marker 2 counts under either code
      {product(kCode1, "F1F1") + product(kCode2, "0000"), 1},  // a code without a marker changes nothing
      {product(kCode1, "F2F2") + product(kCode2, "F1F1"), 1},  // the last code with a marker decides
      {product(kCode1, "F1F1") + product(kCode1, "F2F2"), 1},  // the first marked product of a code ends it
      {product(kOther, "F1F1"), 255},
      {product(kCode1, "f1f1"), 255},                           // markers are matched case included
  };
  for (const Case& c : cases) {
    writeStore(c.store);
    EXPECT_EQ(GetParvelEditionFromInstaller(), c.edition) << c.store;
    std::string identifier = "STD,PRO";
    bool chosen = SelectParvelLeid(identifier, "11.2.0.0");
    EXPECT_EQ(chosen, c.edition != 255) << c.store;
    EXPECT_EQ(identifier, c.edition == 1 ? "STD" : c.edition == 2 ? "PRO" : "STD,PRO") << c.store;
  }
}

// ---------------------------------------------------------------------------------------------
// The locale.

class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& name : names_) {
      const char* value = std::getenv(name.c_str());
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(GetUserLocaleNameTest, LanguageAndCountryFromTheServiceEnvironment) {
  struct Case {
    std::optional<std::string> lcAll, lcMessages, lang;
    std::string locale;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR", "en_US", "de_DE"},
      {"", "fr_CA", "en_US", "fr_CA"},  // an empty variable passes on to the next
      {std::nullopt, std::nullopt, "en_US.UTF-8", "en_US"},
      {std::nullopt, std::nullopt, "en_GB@euro", "en_GB"},
      {std::nullopt, std::nullopt, "sr_RS.UTF-8@latin", "sr_RS"},
      {std::nullopt, std::nullopt, "EN_us", "en_US"},
      {std::nullopt, std::nullopt, "es_419", "es_419"},
      {std::nullopt, std::nullopt, "fil_PH", "fil_PH"},
      {std::nullopt, std::nullopt, "pt", "pt_"},  // no country: language and underscore
      {std::nullopt, std::nullopt, "C.UTF-8", ""},
      {std::nullopt, std::nullopt, "POSIX", ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  EnvironmentGuard guard({"LC_ALL", "LC_MESSAGES", "LANG"});
  for (const Case& c : cases) {
    auto set = [](const char* name, const std::optional<std::string>& value) {
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    };
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", c.lcMessages);
    set("LANG", c.lang);
    EXPECT_EQ(GetUserLocaleName(), c.locale) << c.lang.value_or("(unset)");
  }
}

// ---------------------------------------------------------------------------------------------
// The handling, with fakes of the process list and the updater.

struct CheckCall {
  std::int32_t mode;
  std::string callerName, callerVersion;
  bool otherTextsNull;
  bool semaphoreHeld;  // "InvokeJQFromZSKSemaphore" could not be taken during the call
};

struct InvocationCall {
  std::int32_t type;
  std::string callerName;
  std::vector<std::array<std::string, 6>> apps;
};

// What the fakes answer and what they saw; the handling may call them from several threads.
struct FakeWorld {
  std::mutex lock;
  std::vector<platform::ProcessInfo> processes;
  std::function<void()> afterListing;                        // runs once a list has been taken
  std::function<std::int32_t(UpdaterCallback)> checkAnswer;  // default: 0
  std::int32_t invocationAnswer = 0;
  std::vector<CheckCall> checks;
  std::vector<InvocationCall> invocations;
  std::vector<std::thread> callbackThreads;
};
FakeWorld* gWorld = nullptr;

std::string text(const char* value) { return value ? value : "(null)"; }

bool sequenceSemaphoreTaken() {
  auto semaphore = platform::NamedSemaphore::createOrOpen("InvokeJQFromZSKSemaphore", 1, 1);
  if (!semaphore) return false;
  if (semaphore->wait(0ms) == platform::WaitResult::Timeout) return true;
  semaphore->release(1);
  return false;
}

std::vector<platform::ProcessInfo> fakeListProcesses() {
  std::vector<platform::ProcessInfo> processes;
  std::function<void()> afterListing;
  {
    std::lock_guard guard(gWorld->lock);
    processes = gWorld->processes;
    afterListing = std::exchange(gWorld->afterListing, nullptr);
  }
  if (afterListing) afterListing();
  return processes;
}

// The fake processes run the files their image paths name.
platform::UniqueFd openFakeImage(pid_t, std::int64_t, const std::string& imagePath) {
  return platform::UniqueFd(open(imagePath.c_str(), O_RDONLY | O_CLOEXEC));
}

std::int32_t fakeCheck(const UpdaterRequest* request, UpdaterCallback callback) {
  CheckCall call{request->mode, text(request->callerName), text(request->callerVersion),
                 !request->downloadPath && !request->clientPath && !request->reserved, sequenceSemaphoreTaken()};
  std::function<std::int32_t(UpdaterCallback)> answer;
  {
    std::lock_guard guard(gWorld->lock);
    gWorld->checks.push_back(call);
    answer = gWorld->checkAnswer;
  }
  return answer ? answer(callback) : 0;
}

std::int32_t fakeInvoke(const InvocationRequest* request) {
  InvocationCall call{request->type, text(request->callerName), {}};
  for (InvocationAppRecord** app = request->apps; app && *app; ++app)
    call.apps.push_back({text((*app)->leid), text((*app)->version), text((*app)->productCode),
                         text((*app)->libraryPath), text((*app)->executablePath), text((*app)->launchLocale)});
  std::lock_guard guard(gWorld->lock);
  gWorld->invocations.push_back(call);
  return gWorld->invocationAnswer;
}

struct LogLine {
  std::string level, component, message;
};

class LaunchHandlingTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kProgramStart = 5'000'000;
  static constexpr pid_t kProgramStartPid = 4'000'000;  // after every pid of the start's tick

  void SetUp() override {
    sandbox_.writeSettings("monitor.checkPollMs = 20\n");
    setenv("LANG", "de_AT.UTF-8", 1);
    log_ = std::make_unique<DefaultLogFile>();
    gWorld = &world_;
    previousCalls_ = SetLaunchHandlingCalls({fakeListProcesses, openFakeImage, fakeCheck, fakeInvoke});
    HandledLaunches.restart({kProgramStart, kProgramStartPid});
    table_ = {
        {{"Sketchbook.exe", "12"}, {"SKBK-12-WIN", "SKB"}},
        {{"Ledgerly.exe", "8"}, {"LDGR-8-WIN", ""}},
        {{"Tracer.exe", "3"}, {"KDR_VLEID:TRCR-3-WIN", ""}},
        {{"Parvel.exe", "20"}, {"PRVL-20-STD,PRVL-20-PRO", "PRV"}},
        {{"Unlisted.exe", "1"}, {"UNL-1-WIN", ""}},
    };
    exeList_ = {"Sketchbook.exe", "Ledgerly.exe", "Tracer.exe", "Parvel.exe"};
  }
  void TearDown() override {
    for (std::thread& thread : world_.callbackThreads) thread.join();
    SetLaunchHandlingCalls(previousCalls_);
    gWorld = nullptr;
    log_.reset();
    unsetenv("LANG");
  }

  // A copy of a small program named `name`, stamped with `version` (none: unstamped).
  std::string product(const std::string& name, const std::string& version, const char* source = "/bin/true") {
    fs::path folder =
        sandbox_.root() / "products" / (version.empty() ? "unstamped" : version) / std::to_string(serial_++);
    fs::create_directories(folder);
    fs::path path = folder / name;
    fs::copy_file(source, path);
    if (!version.empty()) {
      zjqtest::ProgramRun stamp = zjqtest::runProgram(
          {zjqtest::programInBuild("tools/stampversion/zjq-stampversion"), path.string(), version});
      EXPECT_EQ(stamp.exitCode, 0) << path << ": " << stamp.err;
    }
    return path.string();
  }

  void setProcesses(std::vector<platform::ProcessInfo> processes) {
    std::lock_guard guard(world_.lock);
    world_.processes = std::move(processes);
  }
  static platform::ProcessInfo process(const std::string& path, std::int64_t creationTime,
                                       std::optional<pid_t> pid = std::nullopt) {
    platform::ProcessInfo info;
    info.pid = pid.value_or(static_cast<pid_t>(1000 + creationTime % 1000));
    info.imagePath = path;
    info.exeName = fs::path(path).filename().string();
    info.creationTimeMs = creationTime;
    return info;
  }

  std::int32_t handle() { return HandleProductLaunch(table_, exeList_); }
  static std::int64_t handledTime() { return HandledLaunches.newest().creationTime; }

  static void waitUntil(const std::function<bool()>& done) {
    for (auto deadline = Clock::now() + 5s; !done() && Clock::now() < deadline;) std::this_thread::sleep_for(5ms);
  }

  std::vector<CheckCall> checks() {
    std::lock_guard guard(world_.lock);
    return world_.checks;
  }
  std::vector<InvocationCall> invocations() {
    std::lock_guard guard(world_.lock);
    return world_.invocations;
  }

  // The lines of the default log (level, component and message of each).
  std::vector<LogLine> logLines() const {
    std::ifstream in(sandbox_.temp() + "/zarvojq.log", std::ios::binary);
    std::vector<LogLine> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> fields;
      for (std::size_t start = 0, at;; start = at + 3) {
        at = line.find(" | ", start);
        fields.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
      }
      if (fields.size() >= 10) lines.push_back({fields[1], fields[5], fields[9]});
    }
    return lines;
  }
  bool logged(const std::string& message, const char* component = "ZarvoJQClientMain") const {
    for (const LogLine& line : logLines())
      if (line.message == message && line.component == component && line.level == "[INFO]") return true;
    return false;
  }

  zjqtest::Sandbox sandbox_;
  std::unique_ptr<DefaultLogFile> log_;
  FakeWorld world_;
  LaunchHandlingCalls previousCalls_;
  ProductInfoTable table_;
  ProductExeList exeList_;
  int serial_ = 0;
};

TEST_F(LaunchHandlingTest, OnlyAProcessCreatedAfterTheLastHandledLaunchCounts) {
  std::string sketchbook = product("Sketchbook.exe", "12.1.0.0");
  setProcesses({process(sketchbook, kProgramStart - 500), process(sketchbook, kProgramStart)});
  EXPECT_EQ(handle(), 0xFFFF);
  EXPECT_EQ(handledTime(), kProgramStart);
  EXPECT_TRUE(checks().empty());

  setProcesses({process(sketchbook, kProgramStart), process(sketchbook, kProgramStart + 10)});
  EXPECT_EQ(handle(), 0);
  EXPECT_EQ(handledTime(), kProgramStart + 10);
  EXPECT_EQ(handle(), 0xFFFF);  // the same launch is acted upon once
  EXPECT_EQ(invocations().size(), 1u);
}

TEST_F(LaunchHandlingTest, TwoLaunchesAreActedUponOldestFirstOnePerEvent) {
  std::string sketchbook = product("Sketchbook.exe", "12.1.0.0");
  std::string ledgerly = product("Ledgerly.exe", "8.0.0.1");
  setProcesses({process(ledgerly, kProgramStart + 20), process(sketchbook, kProgramStart + 10)});  // unsorted
  EXPECT_EQ(handle(), 0);
  EXPECT_EQ(handledTime(), kProgramStart + 10);
  EXPECT_EQ(handle(), 0);
  EXPECT_EQ(handledTime(), kProgramStart + 20);
  EXPECT_EQ(handle(), 0xFFFF);
  std::vector<InvocationCall> calls = invocations();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].apps.at(0)[4], sketchbook);
  EXPECT_EQ(calls[1].apps.at(0)[4], ledgerly);
}

// A scan of /proc that runs while processes start can list a newer one and miss an older one: the
// older launch is acted upon at a later event all the same.
TEST_F(LaunchHandlingTest, ALaunchOneScanMissedIsActedUponAtALaterEvent) {
  std::string sketchbook = product("Sketchbook.exe", "12.1.0.0");
  setProcesses({process(sketchbook, kProgramStart + 20)});
  EXPECT_EQ(handle(), 0);
  setProcesses({process(sketchbook, kProgramStart + 10), process(sketchbook, kProgramStart + 20)});
  EXPECT_EQ(handle(), 0);
  EXPECT_EQ(handle(), 0xFFFF);
  EXPECT_EQ(handledTime(), kProgramStart + 20);
  ASSERT_EQ(invocations().size(), 2u);
}

// Another event's handling takes this event's launch while this scan is in hand, having seen a process
// this scan has not: this handling scans again and takes that one.
TEST_F(LaunchHandlingTest, AScanOvertakenByAnotherHandlingIsTakenAgain) {
  std::string sketchbook = product("Sketchbook.exe", "12.1.0.0");
  platform::ProcessInfo first = process(sketchbook, kProgramStart + 10);
  platform::ProcessInfo second = process(sketchbook, kProgramStart + 20);
  setProcesses({first});
  world_.afterListing = [&] {
    EXPECT_TRUE(HandledLaunches.claim({first.creationTimeMs, first.pid}));
    setProcesses({first, second});
  };
  EXPECT_EQ(handle(), 0);
  ASSERT_EQ(invocations().size(), 1u);
  EXPECT_EQ(handledTime(), kProgramStart + 20);
}

TEST_F(LaunchHandlingTest, OnlyListedNamesSpelledAsListedWithAMatchingVersionCount) {
  std::string lowerCase = product("sketchbook.exe", "12.1.0.0");
  std::string unlisted = product("Unlisted.exe", "1.5.0.0");   // a table row, but not in the list
  std::string unstamped = product("Sketchbook.exe", "");        // no version
  std::string noRow = product("Sketchbook.exe", "13.0.0.0");    // no prefix matches
  std::string matching = product("Ledgerly.exe", "8.2.0.0");
  setProcesses({process(lowerCase, kProgramStart + 1), process(unlisted, kProgramStart + 2),
                process(unstamped, kProgramStart + 3), process(noRow, kProgramStart + 4),
                process(matching, kProgramStart + 5)});
  EXPECT_EQ(handle(), 0);
  EXPECT_EQ(handledTime(), kProgramStart + 5);
  ASSERT_EQ(invocations().size(), 1u);
  EXPECT_EQ(invocations()[0].apps.at(0)[4], matching);
}

TEST_F(LaunchHandlingTest, AKdrRowCountsAsHandledWithoutACheck) {
  std::string tracer = product("Tracer.exe", "3.1.0.0");
  setProcesses({process(tracer, kProgramStart + 10)});
  EXPECT_EQ(handle(), 0xFFFF);
  EXPECT_EQ(handledTime(), kProgramStart + 10);
  EXPECT_TRUE(checks().empty());
  EXPECT_TRUE(invocations().empty());
}

TEST_F(LaunchHandlingTest, AParvelLaunchWithoutAnEditionStopsTheIdentification) {
  std::string parvel = product("Parvel.exe", "20.1.1.0");
  std::string sketchbook = product("Sketchbook.exe", "12.1.0.0");
  setProcesses({process(parvel, kProgramStart + 10), process(sketchbook, kProgramStart + 20)});
  EXPECT_EQ(handle(), 0xFFFF);  // the later listed process is not examined
  EXPECT_EQ(handledTime(), kProgramStart);
  EXPECT_TRUE(checks().empty());

  std::string chosen = product("Parvel.exe", "20.1.3.0");
  setProcesses({process(chosen, kProgramStart + 10)});
  EXPECT_EQ(handle(), 0);
  ASSERT_EQ(invocations().size(), 1u);
  EXPECT_EQ(invocations()[0].apps.at(0)[0], "PRVL-20-PRO");
}

TEST_F(LaunchHandlingTest, ASuccessfulCheckInvokesTheLauncherWithTheLaunchRecord) {
  world_.checkAnswer = [this](UpdaterCallback callback) {
    world_.callbackThreads.emplace_back([callback] {
      std::this_thread::sleep_for(60ms);
      callback(0);
    });
    return UpdaterStatus_WaitForCallback;
  };
  std::string sketchbook = product("Sketchbook.exe", "12.1.0.7");
  setProcesses({process(sketchbook, kProgramStart + 10)});
  EXPECT_EQ(handle(), 0);

  std::vector<CheckCall> checkCalls = checks();
  ASSERT_EQ(checkCalls.size(), 1u);
  EXPECT_EQ(checkCalls[0].mode, 7);
  EXPECT_EQ(checkCalls[0].callerName, "ZSKService");
  EXPECT_EQ(checkCalls[0].callerVersion, "6.4.0.40");
  EXPECT_TRUE(checkCalls[0].otherTextsNull);
  EXPECT_TRUE(checkCalls[0].semaphoreHeld);
  EXPECT_FALSE(sequenceSemaphoreTaken());  // released at the end

  std::vector<InvocationCall> calls = invocations();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].type, 6);
  EXPECT_EQ(calls[0].callerName, "SA");
  ASSERT_EQ(calls[0].apps.size(), 1u);
  EXPECT_EQ(calls[0].apps[0],
            (std::array<std::string, 6>{"SKBK-12-WIN", "12.1.0.7", "SKB", "DUMMY_PATH", sketchbook, "de_AT"}));

  EXPECT_TRUE(logged("Directory Watcher making CFU call for client sanitization..."));
  EXPECT_TRUE(logged("Directory Watcher CFU call ended... status = 258"));
  EXPECT_TRUE(logged("JQ Client Lauch Ended"));
  EXPECT_FALSE(logged("Directory Watcher CFU call failed with error : 258 "));
  EXPECT_TRUE(CheckDone.isSet());
  EXPECT_EQ(LastCheckStatus.load(), 0);
}

TEST_F(LaunchHandlingTest, AFinalCheckCodeIsNotWaitedForAndStartsNothing) {
  sandbox_.writeSettings("monitor.checkPollMs = 5000\n");  // a wait would show
  world_.checkAnswer = [](UpdaterCallback) { return UpdaterStatus_InputParamError; };
  setProcesses({process(product("Sketchbook.exe", "12.1.0.0"), kProgramStart + 10)});
  auto start = Clock::now();
  EXPECT_EQ(handle(), 257);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(invocations().empty());
  EXPECT_TRUE(logged("Directory Watcher CFU call failed with error : 257 "));
  EXPECT_FALSE(sequenceSemaphoreTaken());
}

TEST_F(LaunchHandlingTest, AFailureThroughTheCallbackReports258AndStartsNothing) {
  world_.checkAnswer = [this](UpdaterCallback callback) {
    world_.callbackThreads.emplace_back([callback] {
      std::this_thread::sleep_for(60ms);
      callback(UpdaterStatus_JQClientInvalid);
    });
    return UpdaterStatus_WaitForCallback;
  };
  setProcesses({process(product("Sketchbook.exe", "12.1.0.0"), kProgramStart + 10)});
  EXPECT_EQ(handle(), 258);
  EXPECT_TRUE(invocations().empty());
  EXPECT_TRUE(logged("Thread CFU CheckCFU ... 260"));
  EXPECT_TRUE(logged("Directory Watcher CFU call failed with error : 258 "));
  EXPECT_FALSE(logged("Directory Watcher CFU call failed with error : 260 "));
}

TEST_F(LaunchHandlingTest, TheCallbackEndsTheWaitAtOnce) {
  sandbox_.writeSettings("monitor.checkPollMs = 120000\n");
  world_.checkAnswer = [this](UpdaterCallback callback) {
    world_.callbackThreads.emplace_back([callback] {
      std::this_thread::sleep_for(60ms);  // while the sequence sleeps in its wait
      callback(UpdaterStatus_Success);
    });
    return UpdaterStatus_WaitForCallback;
  };
  setProcesses({process(product("Sketchbook.exe", "12.1.0.0"), kProgramStart + 10)});
  auto start = Clock::now();
  EXPECT_EQ(handle(), 0);
  EXPECT_LT(Clock::now() - start, 60s) << "the wait slept out its poll interval";
  EXPECT_EQ(invocations().size(), 1u);
}

TEST_F(LaunchHandlingTest, WithoutTheSemaphoreTheSequenceStillRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "gives the namespace folder to another account: needs root";
  // A namespace folder of another account: the semaphore can be neither created nor opened.
  std::string folder = platform::semaphoreNamespaceFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(platform::NamedSemaphore::createOrOpen("InvokeJQFromZSKSemaphore", 1, 1), nullptr);
  setProcesses({process(product("Sketchbook.exe", "12.1.0.0"), kProgramStart + 10)});
  EXPECT_EQ(handle(), 0);
  EXPECT_EQ(checks().size(), 1u);
  EXPECT_EQ(invocations().size(), 1u);
}

TEST_F(LaunchHandlingTest, AFailedInvocationIsTheResultAndItsEndIsLogged) {
  world_.invocationAnswer = UpdaterStatus_ErrorInvokingClient;
  setProcesses({process(product("Sketchbook.exe", "12.1.0.0"), kProgramStart + 10)});
  EXPECT_EQ(handle(), 265);
  EXPECT_EQ(invocations().size(), 1u);
  EXPECT_TRUE(logged("JQ Client Lauch Ended"));
}

TEST_F(LaunchHandlingTest, WhileOneCheckWaitsASecondLaunchIsIdentifiedAndItsSequenceWaits) {
  std::mutex pendingLock;
  UpdaterCallback pending = nullptr;
  int answered = 0;
  bool firstCallbackGiven = false;
  std::optional<bool> secondCheckAfterFirstCallback;
  world_.checkAnswer = [&](UpdaterCallback callback) -> std::int32_t {
    std::lock_guard guard(pendingLock);
    if (answered++ > 0) {  // the second sequence's check
      secondCheckAfterFirstCallback = firstCallbackGiven;
      return 0;
    }
    pending = callback;
    return UpdaterStatus_WaitForCallback;
  };
  std::string sketchbook = product("Sketchbook.exe", "12.1.0.0");
  std::string ledgerly = product("Ledgerly.exe", "8.0.0.1");
  setProcesses({process(sketchbook, kProgramStart + 10), process(ledgerly, kProgramStart + 20)});

  std::thread first([&] { EXPECT_EQ(handle(), 0); });
  waitUntil([&] { return !checks().empty(); });
  ASSERT_EQ(checks().size(), 1u);
  std::thread second([&] { EXPECT_EQ(handle(), 0); });
  waitUntil([] { return handledTime() == kProgramStart + 20; });
  EXPECT_EQ(handledTime(), kProgramStart + 20);  // identified while the first check waits
  {
    std::lock_guard guard(pendingLock);
    ASSERT_NE(pending, nullptr);
    firstCallbackGiven = true;
    pending(0);
  }
  first.join();
  second.join();
  // The second check ran under the semaphore, once the first sequence had its callback. Each sequence
  // invokes after it has given the semaphore back, so the two invocations may come in either order.
  EXPECT_EQ(secondCheckAfterFirstCallback, std::optional<bool>(true));
  ASSERT_EQ(checks().size(), 2u);
  EXPECT_TRUE(checks()[1].semaphoreHeld);
  std::vector<InvocationCall> calls = invocations();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT((std::vector<std::string>{calls[0].apps.at(0)[4], calls[1].apps.at(0)[4]}),
              ::testing::UnorderedElementsAre(sketchbook, ledgerly));
}

// Creation times have 10 ms ticks: launches of one tick are told apart by their process ids, and
// events handled side by side never take the same one.
TEST_F(LaunchHandlingTest, LaunchesOfOneClockTickAreEachActedUponOnce) {
  constexpr int kLaunches = 20;
  std::string original = product("Sketchbook.exe", "12.1.0.0");
  std::vector<platform::ProcessInfo> processes;
  std::set<std::string> paths;
  for (int i = 0; i < kLaunches; ++i) {
    fs::path link = sandbox_.root() / "same-tick" / std::to_string(i) / "Sketchbook.exe";
    fs::create_directories(link.parent_path());
    fs::create_hard_link(original, link);
    paths.insert(link.string());
    processes.push_back(process(link.string(), kProgramStart + 10, static_cast<pid_t>(3000 + (i * 7) % kLaunches)));
  }
  setProcesses(processes);
  std::vector<std::thread> events;
  for (int i = 0; i < kLaunches; ++i) events.emplace_back([this] { EXPECT_EQ(handle(), 0); });
  for (std::thread& event : events) event.join();
  EXPECT_EQ(handle(), 0xFFFF);
  std::multiset<std::string> invoked;
  for (const InvocationCall& call : invocations()) invoked.insert(call.apps.at(0)[4]);
  EXPECT_EQ(invoked, std::multiset<std::string>(paths.begin(), paths.end()));
  EXPECT_EQ(HandledLaunches.newest(), (LaunchOrder{kProgramStart + 10, 3000 + kLaunches - 1}));
}

// The real process list and the real program files: the version is read through the process.
class RealLaunchHandlingTest : public LaunchHandlingTest {
 protected:
  void SetUp() override {
    LaunchHandlingTest::SetUp();
    SetLaunchHandlingCalls({platform::listProcesses, platform::openProcessImage, fakeCheck, fakeInvoke});
    name_ = "Sketchbook-" + std::to_string(getpid()) + ".exe";
    table_ = {{{name_, "12"}, {"SKBK-12-WIN", "SKB"}}};
    exeList_ = {name_};
  }

  // The program start: from the next clock tick on, launches count.
  static void startProgramNow() {
    std::int64_t now = platform::processClockNowMs();
    HandledLaunches.restart({now, std::numeric_limits<pid_t>::max()});
    for (auto deadline = Clock::now() + 5s; platform::processClockNowMs() == now && Clock::now() < deadline;)
      std::this_thread::yield();
  }

  std::string name_;
};

TEST_F(RealLaunchHandlingTest, AProductStartedAfterTheProgramStartIsIdentified) {
  std::string before = product(name_, "12.3.0.0", "/bin/sleep");
  std::string after = product(name_, "12.3.0.0", "/bin/sleep");
  zjqtest::ChildProcess running({before, "30"}, {});  // returns once the child runs the program
  ASSERT_TRUE(running.started());
  startProgramNow();
  EXPECT_EQ(handle(), 0xFFFF);  // already running at the program start

  zjqtest::ChildProcess launched({after, "30"}, {});
  ASSERT_TRUE(launched.started());
  EXPECT_EQ(handle(), 0);
  std::vector<InvocationCall> calls = invocations();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].apps.at(0)[4], after);
  EXPECT_EQ(calls[0].apps.at(0)[1], "12.3.0.0");
}

// A product of another account under a folder that only its own mount namespace shows (a private
// /tmp, say): its path leads nowhere here, its program file is still read through the process.
TEST_F(RealLaunchHandlingTest, AProductUnderAFolderThisNamespaceDoesNotShowIsIdentified) {
  if (geteuid() != 0) GTEST_SKIP() << "makes a mount namespace and a process of nobody: needs root";
  fs::permissions(sandbox_.root(), fs::perms(0755));
  std::string stamped = product(name_, "12.4.0.0", "/bin/sleep");
  fs::permissions(fs::path(stamped).parent_path(), fs::perms(0755));
  fs::path hidden = sandbox_.root() / "hidden";
  fs::create_directories(hidden);
  std::string path = (hidden / name_).string();
  zjqtest::SignalPipe ready;
  startProgramNow();
  zjqtest::ForkedChild product([&] {
    if (!zjqtest::coverWithPrivateTmpfs(hidden)) return 70;
    std::error_code error;
    if (!fs::copy_file(stamped, path, error) || !zjqtest::becomeNobody()) return 71;
    ready.send('r');
    execl(path.c_str(), name_.c_str(), "30", static_cast<char*>(nullptr));
    return 72;
  });
  ASSERT_TRUE(ready.receive(10s)) << "the product did not start: " << product.wait(0ms);
  auto runsProduct = [&] {
    auto info = platform::readProcess(product.pid());
    return info && info->imagePath == path;
  };
  waitUntil(runsProduct);
  ASSERT_TRUE(runsProduct());
  ASSERT_FALSE(fs::exists(path));  // not here

  EXPECT_EQ(handle(), 0);
  std::vector<InvocationCall> calls = invocations();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].apps.at(0)[4], path);
  EXPECT_EQ(calls[0].apps.at(0)[1], "12.4.0.0");
}

TEST_F(LaunchHandlingTest, TheMonitorsEventRunsTheHandlingOnItsCopy) {
  OnProductLaunchDetected();  // no monitor copy loaded here: nothing matches
  EXPECT_TRUE(checks().empty());
  EXPECT_TRUE(logged("An Zarvo Product Launch Detected", "ZJQDirectoryWatcher"));
}

TEST(InstallProductLaunchHandlingTest, TheWorkerGetsTheMonitorOfTheCompiledTable) {
  InstallProductLaunchHandling();
  LaunchMonitorInterface* monitor = InstalledLaunchMonitor();
  ASSERT_NE(monitor, nullptr);
  CheckDone.set();
  monitor->ClearCheckDone();
  EXPECT_FALSE(CheckDone.isSet());
  EXPECT_GT(monitor->LoadProductInfo(), 0u);
  InstallLaunchMonitor(nullptr);
}

}  // namespace
