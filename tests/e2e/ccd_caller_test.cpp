// The CCD* entry points from a C program that links the shared library alone: with entries of its
// command line, and with the applications of the vendor-service double's client configuration,
// fetched through the TYX_* entry points.
#include "program_run.h"
#include "tests/serviceclient/agent_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;

const std::string kCaller = std::string(ZJQ_BUILD_DIR) + "/tests/e2e/ccd-caller/zjq-ccd-caller";

class CCDCallerTest : public zjqtest::AgentTest {
 protected:
  std::filesystem::path dataFolder() const { return sandbox.root() / "var/opt/zarvo/public/ZarvoJQData"; }
  std::string outputFile() const { return sandbox.root().string() + "/caller-output.txt"; }

  std::optional<int> run(const std::vector<std::string>& arguments) const {
    zjqtest::ProgramRun caller(kCaller, arguments, outputFile());
    EXPECT_TRUE(caller.started());
    return caller.waitForExit(60s);
  }

  std::string output() const {
    std::ifstream file(outputFile());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
};

TEST_F(CCDCallerTest, ACallerFillsTheDatabaseAndLooksUpThroughTheLibrary) {
  std::filesystem::create_directories(dataFolder());
  EXPECT_EQ(std::optional<int>(0), run({"SAP1", "1.0", "APP-1", "SAP2", "2.0", "APP-2", "--", "SAP2", "NONE"}));
  EXPECT_EQ("SAP2 1 APP-2 2.0\nNONE 3 - -\n", output());
  EXPECT_TRUE(std::filesystem::is_regular_file(dataFolder() / "ZarvoKDRAppIDMap.db"));
}

TEST_F(CCDCallerTest, ACallerFillsTheDatabaseFromTheServicesClientConfiguration) {
  std::string answer = work() + "/configuration.xml";
  std::ofstream(answer) << "<response><kdrApps>"
                           "<kdrApp sapCode=\"ZJQ1\" appId=\"app-1\" initVersion=\"1.0.0\" />"
                           "<kdrApp sapCode=\"ZJQ2\" appId=\"app-2\" initVersion=\"2.5.0\" />"
                           "<kdrApp sapCode=\"ZJQ3\" appId=\"app-3\" />"
                           "</kdrApps><wait>86400</wait></response>";
  std::unique_ptr<peers::VendorServicePeer> service =
      startService({"clientconfiguration = 200 seal:" + answer}, &certs.trusted);
  writeSettings("serviceClient.mainHost = 127.0.0.1:" + std::to_string(service->port()) + "\n");
  std::filesystem::create_directories(dataFolder());

  EXPECT_EQ(std::optional<int>(0), run({"--from-service", "--", "ZJQ2", "ZJQ3", "ZJQ9"}));
  // The third entry keeps the second's initial version, as the service's entries are read.
  EXPECT_EQ("configuration 0\nZJQ2 1 app-2 2.5.0\nZJQ3 1 app-3 2.5.0\nZJQ9 3 - -\n", output());
  ASSERT_EQ(service->requests().size(), 1u);
  EXPECT_EQ(service->requests().back().route, "clientconfiguration");
}

}  // namespace
