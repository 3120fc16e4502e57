// The deadline and the low-speed limit of a single stream, on a scripted clock: when each ends the
// download, and that a limit of 0 is no limit.
#include "download/transfer_limits.h"
#include "tests/download/download_network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Step {
  std::chrono::milliseconds after;  // since the previous check (or the start)
  std::uint64_t bytes;              // the received-bytes total then
  bool ends;
};

struct Case {
  const char* name;
  TransferLimitSettings settings;
  std::vector<Step> steps;
  const char* message;  // of the error at the last step, when it ends
};

TEST(TransferLimits, EndTheDownloadOnlyPastTheirLimits) {
  const TransferLimitSettings defaults;
  const TransferLimitSettings quick{10s, 100, 5s};
  const std::vector<Case> cases = {
      {"defaults: a byte every 19 s is slow, but only over 120 s",
       defaults,
       {{19s, 1, false}, {19s, 2, false}, {19s, 3, false}, {19s, 4, false}, {19s, 5, false}, {19s, 6, false},
        {19s, 7, true}},
       "The download received 7 bytes in the last 133 seconds, less than 1 bytes a second"},
      {"defaults: six hours is the deadline", defaults, {{21600s, 1u << 30, false}, {1s, 2u << 30, true}},
       "The download did not end within 21600 seconds"},
      {"fast enough until it stalls for a period", quick, {{1s, 1000, false}, {4s, 1000, false}, {1s, 1000, true}},
       "The download received 0 bytes in the last 5 seconds, less than 100 bytes a second"},
      {"exactly the lowest speed passes", quick, {{5s, 500, false}, {5s, 1000, false}}, nullptr},
      {"the deadline counts from the start", quick, {{3s, 10000, false}, {3s, 20000, false}, {3s, 30000, false},
                                                     {2s, 40000, true}},
       "The download did not end within 10 seconds"},
      {"no limits", TransferLimitSettings{0s, 0, 5s}, {{100000s, 0, false}, {100000s, 0, false}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zjqtest::ScriptedClock clock;
    TransferLimits limits(clock, c.settings);
    limits.start(0);
    std::optional<DownloadError> error;
    for (const Step& step : c.steps) {
      clock.steady += step.after;
      error = limits.check(step.bytes);
      EXPECT_EQ(error.has_value(), step.ends) << "at " << step.bytes << " bytes";
    }
    if (!c.message) continue;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(error->code, kEngineConnectionLost);
    EXPECT_EQ(error->systemError, 12002u);
    EXPECT_EQ(error->action, static_cast<std::uint32_t>(ACTION_FATAL));
    EXPECT_TRUE(error->recoverable);
  }
}

}  // namespace
