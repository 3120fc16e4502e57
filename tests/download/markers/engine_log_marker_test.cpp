// A trace marker beside the engine log's name in the temp folder lets trace lines through.
#include "download/file_downloader.h"
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class MarkedTempFolder : public ::testing::Environment {
 public:
  void SetUp() override { std::ofstream(zjqtest::engineSandbox().temp() + "/DLM.trace") << ""; }
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new MarkedTempFolder);

TEST(EngineLogMarkers, TraceLinesAreWrittenWhenTheTraceMarkerExists) {
  LibRef* ref = nullptr;
  ASSERT_EQ(initializeLibRef(&ref), 0);
  zjqtest::EngineLogTail log;
  EXPECT_EQ(initializeLibRef(&ref), 30);
  EXPECT_EQ(log.newMessages("[TRACE]"), std::vector<std::string>{"lib ref already initialized"});
  EXPECT_EQ(releaseLibRef(&ref), 0);
}

}  // namespace
