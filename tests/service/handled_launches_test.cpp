#include "service/handled_launches.h"

#include <gtest/gtest.h>

namespace {

constexpr LaunchOrder kStart{1000, 50};

TEST(HandledLaunchSetTest, EachLaunchAfterTheStartIsTakenOnceInAnyOrder) {
  HandledLaunchSet launches(kStart);
  EXPECT_TRUE(launches.isHandled({1000, 50}));  // started by the program's start
  EXPECT_TRUE(launches.isHandled({990, 70}));
  EXPECT_FALSE(launches.claim({1000, 49}));
  EXPECT_FALSE(launches.isHandled({1000, 51}));  // the start's tick, a later process

  EXPECT_TRUE(launches.claim({1020, 7}));
  EXPECT_FALSE(launches.claim({1020, 7}));
  EXPECT_TRUE(launches.isHandled({1020, 7}));
  EXPECT_TRUE(launches.claim({1000, 51}));  // older than the newest, but not acted upon yet
  EXPECT_EQ(launches.newest(), (LaunchOrder{1020, 7}));
  EXPECT_EQ(launches.claimCount(), 2u);

  launches.restart({2000, 0});
  EXPECT_EQ(launches.newest(), (LaunchOrder{2000, 0}));
  EXPECT_TRUE(launches.isHandled({1020, 7}));  // before the new start
  EXPECT_TRUE(launches.claim({2000, 1}));
}

// A process that runs from before a scan to its end is always listed; one that starts during the
// scan may be missed, so a launch claimed meanwhile is never forgotten for being missing.
TEST(HandledLaunchSetTest, AScanForgetsOnlyTheLaunchesClaimedBeforeItThatItDoesNotList) {
  HandledLaunchSet launches(kStart);
  const LaunchOrder ended{1010, 1}, running{1020, 2}, claimedDuringTheScan{1030, 3};
  ASSERT_TRUE(launches.claim(ended));
  ASSERT_TRUE(launches.claim(running));
  const std::uint64_t beforeScan = launches.claimCount();
  ASSERT_TRUE(launches.claim(claimedDuringTheScan));
  launches.forgetEnded({running}, beforeScan);
  EXPECT_FALSE(launches.isHandled(ended));
  EXPECT_TRUE(launches.isHandled(running));
  EXPECT_TRUE(launches.isHandled(claimedDuringTheScan));
  EXPECT_EQ(launches.newest(), claimedDuringTheScan);
}

}  // namespace
