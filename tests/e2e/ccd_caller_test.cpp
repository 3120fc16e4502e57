// The CCD* entry points from a C program that links the shared library alone.
#include "program_run.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;

const std::string kCaller = std::string(ZJQ_BUILD_DIR) + "/tests/e2e/ccd-caller/zjq-ccd-caller";

class CCDCallerTest : public ::testing::Test {
 protected:
  std::filesystem::path dataFolder() const { return sandbox_.root() / "var/opt/zarvo/public/ZarvoJQData"; }
  std::string outputFile() const { return sandbox_.root().string() + "/caller-output.txt"; }

  std::optional<int> run(const std::vector<std::string>& arguments) const {
    zjqtest::ProgramRun caller(kCaller, arguments, outputFile());
    EXPECT_TRUE(caller.started());
    return caller.waitForExit(60s);
  }

  std::string output() const {
    std::ifstream file(outputFile());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(CCDCallerTest, ACallerFillsTheDatabaseAndLooksUpThroughTheLibrary) {
  std::filesystem::create_directories(dataFolder());
  EXPECT_EQ(std::optional<int>(0), run({"SAP1", "1.0", "APP-1", "SAP2", "2.0", "APP-2", "--", "SAP2", "NONE"}));
  EXPECT_EQ("SAP2 1 APP-2 2.0\nNONE 3 - -\n", output());
  EXPECT_TRUE(std::filesystem::is_regular_file(dataFolder() / "ZarvoKDRAppIDMap.db"));
}

}  // namespace
