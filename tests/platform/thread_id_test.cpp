// The thread identifier that log lines print.
#include "platform/sync/thread_id.h"
#include "tests/platform/forked_child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

std::uint64_t kernelThreadId() { return static_cast<std::uint64_t>(gettid()); }

TEST(ThreadId, IsTheKernelsIdentifierOfEachThreadAlsoAfterAFork) {
  std::uint64_t mine = platform::currentThreadId();
  EXPECT_EQ(mine, kernelThreadId());
  EXPECT_EQ(platform::currentThreadId(), mine);  // asked again: the same answer

  std::uint64_t other = 0;
  std::uint64_t otherKernel = 0;
  std::thread([&] {
    other = platform::currentThreadId();
    otherKernel = kernelThreadId();
  }).join();
  EXPECT_EQ(other, otherKernel);
  EXPECT_NE(other, mine);

  // The child's one thread starts as a copy of this one, whose identifier it must not keep.
  zjqtest::ForkedChild child([] { return platform::currentThreadId() == kernelThreadId() ? 0 : 1; });
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
