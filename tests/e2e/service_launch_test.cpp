// ZSWService end to end, as systemd runs it: a listed product started by another account makes the
// service check the signed stand-in client folder and start the stand-in launcher in that account,
// with both input files, which it can read and which name the product, and with the product's own
// environment; a "KDR_VLEID:" product starts nothing; every one of many products started at once gets
// its launcher, also one that only its own mount namespace shows; SIGTERM stops the service. The
// service lists product names unique to the run.
#include "platform/process/process_list.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zjqtest::eventually;
using zjqtest::occurrences;
using zjqtest::pointers;

// The table's rows used here: "Sketchbook.exe" with the prefix 12 ("SKBK-12-WIN", product code
// "SKB"), "Tracer.exe" with the prefix 3 (a "KDR_VLEID:" row).
constexpr char kSketchbook[] = "Sketchbook.exe";
constexpr char kTracer[] = "Tracer.exe";

class ServiceLaunchTest : public zjqtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    service_ = serviceCopyListing({kSketchbook, kTracer});
  }
  void TearDown() override {
    if (starter_ > 0) kill(-starter_, SIGKILL);  // the products it started go with it
  }

  std::vector<zjqstandin::Record> records() const { return zjqstandin::readRecordFile(recordFile()); }

  // All of `paths` started as nobody, one right after the other (each once it runs), by one starter
  // in a process group of its own; true once all of them run.
  bool startAllAsNobody(const std::vector<std::string>& paths) {
    std::vector<std::vector<std::string>> argvs;
    for (const std::string& path : paths) argvs.push_back({path, "120"});
    std::vector<std::vector<char*>> args;
    for (auto& argv : argvs) args.push_back(pointers(argv));
    std::vector<std::string> environment = productEnvironment();
    std::vector<char*> envp = pointers(environment);
    products_.insert(products_.end(), paths.begin(), paths.end());
    zjqtest::SignalPipe done;
    starter_ = fork();
    if (starter_ == 0) {
      if (setpgid(0, 0) != 0 || !zjqtest::becomeNobody()) _exit(95);
      for (auto& argv : args) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) _exit(96);
      }
      done.send('s');
      pause();
      _exit(0);
    }
    return starter_ > 0 && done.receive(30s).has_value();
  }

  // The product paths named by the launchers' public input files, one per launcher run.
  std::multiset<std::string> launchedProducts() const {
    std::multiset<std::string> launched;
    const std::set<std::string> known(products_.begin(), products_.end());
    for (const zjqstandin::Record& run : records()) {
      for (const zjqstandin::InputFile& input : run.inputs) {
        if (input.option != "--xmlFilePath2" || !input.data) continue;
        for (const std::string& path : known)
          if (input.data->find("[CDATA[" + path + "]]>") != std::string::npos) launched.insert(path);
      }
    }
    return launched;
  }

  std::string service_;
  pid_t starter_ = -1;
};

// nobody's passwd entry as the launcher must see it, with the product's own variables.
std::vector<std::string> expectedLauncherEnvironment(const std::string& recordFile) {
  passwd* nobody = getpwuid(zjqtest::kNobody);
  if (!nobody) return {"no passwd entry for nobody"};
  std::vector<std::string> expected{"HOME=" + std::string(nobody->pw_dir), "LOGNAME=" + std::string(nobody->pw_name),
                                    "PATH=/usr/bin:/bin", "SHELL=" + std::string(nobody->pw_shell), "TMPDIR=/tmp",
                                    "USER=" + std::string(nobody->pw_name), zjqtest::kProductVariable,
                                    std::string(zjqstandin::kRecordVariable) + "=" + recordFile};
  std::sort(expected.begin(), expected.end());
  return expected;
}

TEST_F(ServiceLaunchTest, AListedProductLaunchStartsTheLauncherInTheProductsAccount) {
  auto service = startMonitoringService(service_);
  auto product = startProductAsNobody(uniqueName(kSketchbook), "12.1.0.0");
  ASSERT_TRUE(eventually([&] { return !records().empty(); }, 60s)) << log();
  std::vector<zjqstandin::Record> runs = records();
  ASSERT_EQ(1u, runs.size());
  const zjqstandin::Record& run = runs[0];
  EXPECT_EQ("Zarvo Solvane Launcher.exe", run.program);
  EXPECT_EQ(static_cast<long>(zjqtest::kNobody), run.uid);
  EXPECT_EQ(clientFolder(), run.cwd);
  // The product's environment with nobody's account in it; nothing of the service's.
  std::vector<std::string> environment = run.env;
  std::sort(environment.begin(), environment.end());
  EXPECT_EQ(expectedLauncherEnvironment(recordFile()), environment);
  // Client and launcher are above 3.4.0.0: the second input file, in the public folder, is written
  // too. Both are the launcher's to read: the first lies in its account's own input folder, not in the
  // service's private temp folder.
  ASSERT_EQ(4u, run.args.size());
  EXPECT_EQ(clientFolder() + "/Zarvo Solvane Launcher.exe", run.args[0]);
  std::string accountFolder =
      platform::folderPath(platform::Folder::AccountInput) + "/" + std::to_string(zjqtest::kNobody) + "/";
  EXPECT_TRUE(run.args[1].starts_with("--xmlFilePath=" + accountFolder)) << run.args[1];
  EXPECT_EQ("--workflowInitiator=SA", run.args[2]);
  std::string publicFolder = platform::folderPath(platform::Folder::PublicDocuments) + "/ZarvoJQ/";
  EXPECT_TRUE(run.args[3].starts_with("--xmlFilePath2=" + publicFolder)) << run.args[3];
  ASSERT_EQ(2u, run.inputs.size());
  for (const zjqstandin::InputFile& input : run.inputs) {
    SCOPED_TRACE(input.option);
    ASSERT_TRUE(input.data.has_value()) << input.path << ": " << input.error;
    for (const std::string& part : {std::string("SKBK-12-WIN"), std::string("12.1.0.0"), std::string("SKB"),
                                    std::string("DUMMY_PATH"), products_[0]})
      EXPECT_NE(std::string::npos, input.data->find(part)) << part << " in\n" << *input.data;
  }
  // The launcher may record its start before the service logs the end of the launch.
  EXPECT_TRUE(eventually([&] { return log().find("JQ Client Lauch Ended") != std::string::npos; }, 20s)) << log();
  EXPECT_EQ(1u, occurrences(log(), "Directory Watcher making CFU call for client sanitization..."));

  // A "KDR_VLEID:" row: the launch is handled, and nothing is checked or started. A listed product
  // started after it is handled after it: once its launcher runs, the tracer's handling is done.
  std::string tracerPath = productFile(uniqueName(kTracer), "3.0.0.0");
  auto tracer = startAsNobody(tracerPath);
  ASSERT_TRUE(eventually(
      [&] {
        auto info = platform::readProcess(tracer->pid());
        return info && info->imagePath == tracerPath;
      },
      20s));
  auto later = startProductAsNobody(uniqueName(kSketchbook), "12.1.0.0");
  ASSERT_TRUE(eventually([&] { return records().size() >= 2; }, 60s)) << log();
  stopService(*service);
  EXPECT_EQ(2u, records().size());
  EXPECT_EQ(2u, occurrences(log(), "Directory Watcher making CFU call for client sanitization..."));
  EXPECT_EQ(launchedProducts(), (std::multiset<std::string>{products_[0], products_[0]}));
}

TEST_F(ServiceLaunchTest, TwentyProductsStartedAtOnceGetTwentyLaunchers) {
  constexpr std::size_t kProducts = 20;
  std::string first = productFile(uniqueName(kSketchbook), "12.2.0.0");
  std::vector<std::string> paths{first};
  for (std::size_t i = 1; i < kProducts; ++i) {
    fs::path link = sandbox_.root() / "products" / ("same-" + std::to_string(i)) / uniqueName(kSketchbook);
    fs::create_directories(link.parent_path());
    fs::create_hard_link(first, link);
    paths.push_back(link.string());
  }
  auto service = startMonitoringService(service_);
  ASSERT_TRUE(startAllAsNobody(paths));
  ASSERT_TRUE(eventually([&] { return records().size() >= kProducts; }, 120s))
      << records().size() << " launchers\n" << log();
  stopService(*service);
  EXPECT_EQ(kProducts, records().size());
  EXPECT_EQ(launchedProducts(), std::multiset<std::string>(paths.begin(), paths.end()));
}

// A product that only its own mount namespace shows (a private /tmp, a per-user mount): the service
// reads its version through the process and starts the launcher beside it.
TEST_F(ServiceLaunchTest, AProductUnderAFolderTheServiceDoesNotShowIsHandled) {
  std::string stamped = productFile(uniqueName(kSketchbook), "12.3.0.0");
  fs::path hidden = sandbox_.root() / "hidden";
  fs::create_directories(hidden);
  std::string path = (hidden / uniqueName(kSketchbook)).string();
  products_.push_back(path);
  auto service = startMonitoringService(service_);
  std::vector<std::string> argv{path, "120"};
  std::vector<std::string> environment = productEnvironment();
  std::vector<char*> args = pointers(argv), envp = pointers(environment);
  zjqtest::ForkedChild product([&] {
    if (!zjqtest::coverWithPrivateTmpfs(hidden)) return 97;
    std::error_code error;
    if (!fs::copy_file(stamped, path, error) || !zjqtest::becomeNobody()) return 98;
    execve(args[0], args.data(), envp.data());
    return 99;
  });
  ASSERT_TRUE(eventually([&] { return !records().empty(); }, 60s)) << product.wait(0ms) << "\n" << log();
  EXPECT_FALSE(fs::exists(path));  // the service's namespace does not show it
  stopService(*service);
  ASSERT_EQ(1u, records().size());
  EXPECT_EQ(static_cast<long>(zjqtest::kNobody), records()[0].uid);
  EXPECT_EQ(launchedProducts(), std::multiset<std::string>{path});
}

}  // namespace
