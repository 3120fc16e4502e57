// ZSWService end to end, as systemd runs it: a listed product started by another account makes the
// service check the signed stand-in client folder and start the stand-in launcher in that account,
// with both input files, which it can read and which name the product; a "KDR_VLEID:" product starts nothing; SIGTERM stops it.
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zjqtest::eventually;
using zjqtest::occurrences;

class ServiceLaunchTest : public zjqtest::ServiceFixture {};

TEST_F(ServiceLaunchTest, AListedProductLaunchStartsTheLauncherInTheProductsAccount) {
  auto service = startService();
  std::vector<std::string> started = notificationsThrough("READY=1");
  ASSERT_FALSE(started.empty());
  ASSERT_TRUE(started.back().starts_with("READY=1")) << log();
  auto monitoring = [&] { return log().find("Process Creation Monitoring enabled...") != std::string::npos; };
  ASSERT_TRUE(eventually(monitoring, 10s)) << log();

  // A row of the compiled table: Sketchbook.exe with the prefix 12, "SKBK-12-WIN", product code "SKB".
  auto product = startProductAsNobody("Sketchbook.exe", "12.1.0.0");
  ASSERT_TRUE(eventually([&] { return !zjqstandin::readRecordFile(recordFile()).empty(); }, 60s)) << log();
  std::vector<zjqstandin::Record> runs = zjqstandin::readRecordFile(recordFile());
  ASSERT_EQ(1u, runs.size());
  const zjqstandin::Record& run = runs[0];
  EXPECT_EQ("Zarvo Solvane Launcher.exe", run.program);
  EXPECT_EQ(static_cast<long>(kNobody), run.uid);
  EXPECT_EQ(clientFolder(), run.cwd);
  // Client and launcher are above 3.4.0.0: the second input file, in the public folder, is written
  // too. Both are the launcher's to read: the first lies in its account's own input folder, not in the
  // service's private temp folder.
  ASSERT_EQ(4u, run.args.size());
  EXPECT_EQ(clientFolder() + "/Zarvo Solvane Launcher.exe", run.args[0]);
  std::string accountFolder =
      platform::folderPath(platform::Folder::AccountInput) + "/" + std::to_string(kNobody) + "/";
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

  // A "KDR_VLEID:" row: the launch is seen and handled, and nothing is checked or started.
  std::size_t detected = occurrences(log(), "An Zarvo Product Launch Detected");
  auto tracer = startProductAsNobody("Tracer.exe", "3.0.0.0");
  ASSERT_TRUE(eventually([&] { return occurrences(log(), "An Zarvo Product Launch Detected") > detected; }, 20s))
      << log();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(1u, zjqstandin::readRecordFile(recordFile()).size());
  EXPECT_EQ(1u, occurrences(log(), "Directory Watcher making CFU call for client sanitization..."));

  service->killWith(SIGTERM);
  std::vector<std::string> stopped = notificationsThrough("STATUS=Stopped");
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ("STATUS=Stopped, exit code 0", stopped.back());
  EXPECT_EQ(0, service->wait(10s)) << log();
}

}  // namespace
