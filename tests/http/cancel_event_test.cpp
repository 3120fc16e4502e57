// The named cancel event of an asynchronous request and the wait for the request's completion.
#include "platform/base/win_error.h"
#include "platform/http/cancel_event.h"
#include "tests/http/facade_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace platform::http;

// Bounds the waits that a signal is expected to end, so it runs out only when a signal was lost.
// Waits that are meant to time out use 20 ms instead.
constexpr auto kLongWait = 30s;

// glibc keeps the named semaphore "/x" as the file /dev/shm/sem.x, so a plain stat can show its
// mode, its owner and whether it still exists.
std::string semaphoreFile(const std::string& name) { return "/dev/shm/sem." + name; }

TEST(CancelEventTest, NameIsThePrefixAndTheAddressAsAStreamPrintsIt) {
  int message = 0;
  std::ostringstream expected;
  expected << "tyx_http_cancel_port_" << static_cast<const void*>(&message);
  EXPECT_EQ(cancelEventName(&message), expected.str());
  // Another live local has another address, and so must get another name.
  EXPECT_NE(cancelEventName(&message), cancelEventName(&expected));
}

TEST(CancelEventTest, CreatedPrivateSignalledByNameAndUnlinkedByItsCreator) {
  int owner = 0;
  std::string name = zjqtest::uniqueCancelEventName(&owner);
  {
    std::unique_ptr<CancelEvent> cancel = CancelEvent::create(name);
    ASSERT_TRUE(cancel) << platform::lastError();
    struct stat status {};
    ASSERT_EQ(stat(semaphoreFile(name).c_str(), &status), 0);
    // The mask drops the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, geteuid());

    CompletionEvent done;
    // Signalled before anyone waits: the semaphore's count keeps the signal, so the wait below
    // returns at once.
    EXPECT_TRUE(signalCancelEvent(name));
    EXPECT_EQ(done.waitOrCancel(*cancel, kLongWait), RequestWait::Cancelled);
    // The signal was consumed: the next wait runs into its time-out.
    EXPECT_EQ(done.waitOrCancel(*cancel, 20ms), RequestWait::TimedOut);
  }
  // The creator went out of scope above and took the name with it, so a late signal finds nothing
  // to open.
  EXPECT_FALSE(signalCancelEvent(name));
  EXPECT_EQ(platform::lastError(), platform::kErrorFileNotFound);
  struct stat status {};
  EXPECT_NE(stat(semaphoreFile(name).c_str(), &status), 0);
}

TEST(CancelEventTest, ASecondHandleSharesTheEventAndLeavesItInPlace) {
  int owner = 0;
  std::string name = zjqtest::uniqueCancelEventName(&owner);
  std::unique_ptr<CancelEvent> creator = CancelEvent::create(name);
  ASSERT_TRUE(creator);
  std::unique_ptr<CancelEvent> opener = CancelEvent::create(name);
  ASSERT_TRUE(opener);
  // Closing a handle that merely opened the event must not unlink the name, or the signal below
  // would fail.
  opener.reset();
  EXPECT_TRUE(signalCancelEvent(name));
  CompletionEvent done;
  EXPECT_EQ(done.waitOrCancel(*creator, kLongWait), RequestWait::Cancelled);
}

TEST(CancelEventTest, AnEventOthersCouldOpenIsRefused) {
  int owner = 0;
  std::string name = zjqtest::uniqueCancelEventName(&owner);
  // With the usual umask of 022 the mode 0666 would shrink to 0644. The umask belongs to the whole
  // process, so it is put back right after the call.
  mode_t previous = umask(0);
  sem_t* foreign = sem_open(("/" + name).c_str(), O_CREAT | O_EXCL, 0666, 0);
  umask(previous);
  ASSERT_NE(foreign, SEM_FAILED);
  // Cleared so that an error left over from earlier cannot satisfy the check below.
  platform::setLastError(0);
  EXPECT_FALSE(CancelEvent::create(name));
  EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied);
  sem_close(foreign);
  // A named semaphore outlives the process, and this one was made by the test itself, so the test
  // has to remove it.
  sem_unlink(("/" + name).c_str());
}

TEST(CancelEventTest, NamesThatAreNoSemaphoreNamesAreRefused) {
  // An empty name, one with a slash inside, and one that is too long: 251 characters and the
  // leading slash make 252, one more than the 251 Linux allows.
  for (const std::string& name : {std::string(), std::string("a/b"), std::string(251, 'n')}) {
    platform::setLastError(0);
    EXPECT_FALSE(CancelEvent::create(name)) << name;
    EXPECT_EQ(platform::lastError(), platform::kErrorInvalidName);
  }
}

TEST(CancelEventTest, CompletionAndCancelFromOtherThreadsEndTheWait) {
  int owner = 0;
  std::unique_ptr<CancelEvent> cancel = CancelEvent::create(zjqtest::uniqueCancelEventName(&owner));
  ASSERT_TRUE(cancel);
  CompletionEvent done;
  // The thread may set the event before or after the wait begins; the result has to be the same.
  std::thread completer([&] { done.set(); });
  EXPECT_EQ(done.waitOrCancel(*cancel, kLongWait), RequestWait::Completed);
  completer.join();
  // The completion was consumed and the cancel event is still unsignalled.
  EXPECT_EQ(done.waitOrCancel(*cancel, 20ms), RequestWait::TimedOut);

  std::thread canceller([&] { EXPECT_TRUE(signalCancelEvent(cancel->name())); });
  EXPECT_EQ(done.waitOrCancel(*cancel, kLongWait), RequestWait::Cancelled);
  canceller.join();
}

TEST(CancelEventTest, ACancelThatCameWithTheCompletionStaysForTheNextWait) {
  int owner = 0;
  std::unique_ptr<CancelEvent> cancel = CancelEvent::create(zjqtest::uniqueCancelEventName(&owner));
  ASSERT_TRUE(cancel);
  CompletionEvent done;
  // Both signals are pending before the first wait. Which one it reports is left open, but it may
  // consume just that one; had it taken both, the second wait would time out.
  done.set();
  ASSERT_TRUE(signalCancelEvent(cancel->name()));
  RequestWait first = done.waitOrCancel(*cancel, kLongWait);
  RequestWait second = done.waitOrCancel(*cancel, kLongWait);
  // Each signal ends exactly one wait, in either order.
  EXPECT_NE(first, RequestWait::TimedOut);
  EXPECT_NE(second, RequestWait::TimedOut);
  EXPECT_NE(first, second);
}

}  // namespace
