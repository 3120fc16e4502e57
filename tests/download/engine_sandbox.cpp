// The program's sandbox exists before any test runs: engine code may open the engine log at its
// first line, and that log must land in the sandbox's temp folder.
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

namespace {

class EngineSandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { zjqtest::engineSandbox(); }
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineSandboxEnvironment);

}  // namespace
