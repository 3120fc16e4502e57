// ZSWService end to end, as systemd runs it: a listed product started by another account makes the
// service check the signed stand-in client folder and start the stand-in launcher in that account,
// with the input file that names the product; a "KDR_VLEID:" product starts nothing; SIGTERM stops it.
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // too; it is the one the user's launcher can read.
  ASSERT_EQ(4u, run.args.size());
  EXPECT_EQ(clientFolder() + "/Zarvo Solvane Launcher.exe", run.args[0]);
  EXPECT_TRUE(run.args[1].starts_with("--xmlFilePath=")) << run.args[1];
  EXPECT_EQ("--workflowInitiator=SA", run.args[2]);
  std::string publicFolder = platform::folderPath(platform::Folder::PublicDocuments) + "/ZarvoJQ/";
  EXPECT_TRUE(run.args[3].starts_with("--xmlFilePath2=" + publicFolder)) << run.args[3];
  auto publicInput = std::find_if(run.inputs.begin(), run.inputs.end(),
                                  [](const zjqstandin::InputFile& input) { return input.option == "--xmlFilePath2"; });
  ASSERT_NE(publicInput, run.inputs.end());
  ASSERT_TRUE(publicInput->data.has_value()) << publicInput->path << ": " << publicInput->error;
  for (const std::string& part : {std::string("SKBK-12-WIN"), std::string("12.1.0.0"), std::string("SKB"),
                                  std::string("DUMMY_PATH"), products_[0]})
    EXPECT_NE(std::string::npos, publicInput->data->find(part)) << part << " in\n" << *publicInput->data;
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
