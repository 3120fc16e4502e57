// A program finds the dispatch table beside itself, and the first dispatch line of a process claims
// the log file with its marker line.
#include "serviceclient/dispatch_log.h"
#include "tests/e2e/program_run.h"
#include "tests/serviceclient/dispatch_fixture.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class DispatchProgramTest : public zjqtest::DispatchTest {
 protected:
  // Runs a copy of the probe placed in folder() with `ids`; its exit code and output.
  std::pair<int, std::string> runProbe(const std::vector<std::string>& ids) {
    fs::create_directories(folder());
    const std::string probe = folder() + "/zjq-dispatch-probe";
    if (!fs::exists(probe))
      fs::copy_file(std::string(ZJQ_BUILD_DIR) + "/tests/serviceclient/probe/zjq-dispatch-probe", probe);
    const std::string output = sandbox_.root().string() + "/probe.out";
    fs::remove(output);
    zjqtest::ProgramRun run(probe, ids, output);
    EXPECT_TRUE(run.started());
    std::optional<int> code = run.waitForExit(std::chrono::seconds(60));
    return {code.value_or(-1), zjqtest::readBytes(output)};
  }

  std::string logPath() const { return sandbox_.temp() + "/zarvojq.log"; }
};

TEST_F(DispatchProgramTest, TableBesideTheProgramIsUsedAndAForeignLogFileIsReplaced) {
  writeSettings("serviceClient.mainHost = main.test\n");
  writeTable(zjqtest::signedTable(zjqtest::kStandardTable));
  std::ofstream(logPath(), std::ios::binary) << "\xEF\xBB\xBF" "a line of somebody else\r\n";

  auto [code, output] = runProbe({"1", "8", "9"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output, std::string("1 ") + zjqtest::kStandardCfuUrl + "\n8 https://dispatch.test/machine\n" +
                        "9 https://main.test/server/services/clientconfiguration/v1\n");

  std::vector<std::string> lines = zjqtest::logLines(logPath());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(zjqtest::lineFields(lines[0]).back(), kDispatchLogMarker) << lines[0];
  std::string all = zjqtest::readBytes(logPath());
  EXPECT_EQ(all.find("somebody else"), std::string::npos);
  EXPECT_NE(all.find("| DispatchClientLib |  |  | "), std::string::npos) << all;
  EXPECT_NE(all.find("Dispatch table loaded from path: " + folder() + "/dispatchtable.xml"), std::string::npos);

  // A second process keeps the claimed file and writes no second marker.
  auto [again, secondOutput] = runProbe({"1"});
  EXPECT_EQ(again, 0) << secondOutput;
  std::string both = zjqtest::readBytes(logPath());
  EXPECT_EQ(both.rfind(all, 0), 0u);
  EXPECT_EQ(both.find(kDispatchLogMarker, both.find(kDispatchLogMarker) + 1), std::string::npos);
}

TEST_F(DispatchProgramTest, ProgramWithoutTableFallsBackToTheDefaultHosts) {
  writeSettings("serviceClient.eventHost = events.test\n");
  auto [code, output] = runProbe({"5"});
  EXPECT_EQ(code, 3) << output;
  EXPECT_EQ(output, "5 https://events.test/hsmessaging/rest\n");
  std::string log = zjqtest::readBytes(logPath());
  EXPECT_NE(log.find("[FATAL] |  |  |  | DispatchClientLib |  |  | "), std::string::npos) << log;
  EXPECT_NE(log.find("DispatchLib Create Session initialization failed."), std::string::npos);
  EXPECT_NE(log.find("Invalid session "), std::string::npos);
}

}  // namespace
