#include "platform/process/process_identity.h"

#include "tests/platform/forked_child.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::ProcessIdentity;

// True once `done` holds, within `limit`.
template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; !done(); std::this_thread::sleep_for(2ms))
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

TEST(ProcessIdentityTest, OnlyAProcessThatIsGoneIsKnownToHaveEnded) {
  std::optional<ProcessIdentity> self = platform::currentProcessIdentity();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->pid, getpid());

  // The child tells its own identity; it was forked after this process had asked for its own.
  void* memory = mmap(nullptr, sizeof(ProcessIdentity), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* told = static_cast<ProcessIdentity*>(memory);
  zjqtest::SignalPipe ready;
  zjqtest::ForkedChild child([&] {
    std::optional<ProcessIdentity> own = platform::currentProcessIdentity();
    if (!own) return 1;
    *told = *own;
    ready.send('i');
    pause();
    return 0;
  });
  ASSERT_EQ(ready.receive(10s), 'i');
  const ProcessIdentity running = *told;
  EXPECT_EQ(running.pid, child.pid());
  EXPECT_EQ(running.pidNamespace, self->pidNamespace);
  EXPECT_GE(running.startTicks, self->startTicks);

  struct Case {
    const char* what;
    ProcessIdentity identity;
    bool ended;
  } cases[] = {
      {"this process", *self, false},
      {"a running child", running, false},
      {"a later start under the child's id", {running.pid, running.startTicks + 1, running.pidNamespace}, true},
      {"an earlier start under the child's id", {running.pid, running.startTicks - 1, running.pidNamespace}, true},
      {"the child's id in another pid namespace", {running.pid, running.startTicks + 1, running.pidNamespace + 1},
       false},
      {"no process at all", ProcessIdentity{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::processHasEnded(c.identity), c.ended) << c.what;

  child.killWith(SIGKILL);
  EXPECT_TRUE(eventually([&] { return platform::processHasEnded(running); }, 10s)) << "a zombie has ended";
  EXPECT_EQ(child.wait(), 128 + SIGKILL);
  EXPECT_TRUE(platform::processHasEnded(running)) << "reaped";
  munmap(memory, sizeof(ProcessIdentity));
}

}  // namespace
