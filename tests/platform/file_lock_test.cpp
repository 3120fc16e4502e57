// The cross-process lock of a log file.
#include "platform/files/file_lock.h"
#include "tests/platform/forked_child.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(FileLock, ExcludesAnotherProcessUntilReleased) {
  zjqtest::Sandbox sandbox;
  std::string path = sandbox.temp() + "/x.log.lock";
  platform::FileLock lock = platform::FileLock::open(path);
  ASSERT_TRUE(lock.valid());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(lock.lock());
  zjqtest::SignalPipe got;
  // The child opens the file for itself, so the two sides compete through the file alone. It sends
  // only once it holds the lock: silence for 200 ms shows the exclusion, and the byte after
  // unlock() shows that the waiting lock() woke up. Exit code 5 tells a failed lock from one that
  // never came.
  zjqtest::ForkedChild child([&] {
    platform::FileLock other = platform::FileLock::open(path);
    if (!other.lock()) return 5;
    got.send('G');
    return 0;
  });
  EXPECT_FALSE(got.receive(200ms).has_value());
  lock.unlock();
  EXPECT_EQ(got.receive(10s), 'G');
  EXPECT_EQ(child.wait(), 0);
}

TEST(FileLock, TwoLocksOfOneProcessOnOneFileExcludeEachOther) {
  zjqtest::Sandbox sandbox;
  std::string path = sandbox.temp() + "/y.lock";
  platform::FileLock first = platform::FileLock::open(path);
  // Classic POSIX record locks belong to the process, so a second lock in the same process would
  // succeed at once. This test requires two separately opened locks to exclude each other even
  // then.
  platform::FileLock second = platform::FileLock::open(path);
  std::atomic<bool> secondHeld{false};
  // Declared outside the block so that it can be joined after the hold is gone; joining inside
  // would wait forever for a thread that waits for this lock.
  std::thread other;
  {
    platform::FileLockHold hold(first);
    ASSERT_TRUE(hold.owned());
    other = std::thread([&] {
      platform::FileLockHold secondHold(second);
      secondHeld = secondHold.owned();
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(secondHeld.load());
  }
  other.join();  // the scope's end released the first lock
  EXPECT_TRUE(secondHeld.load());
}

TEST(FileLock, RefusesALinkAndANonFile) {
  zjqtest::Sandbox sandbox;
  std::string target = sandbox.temp() + "/target";
  std::ofstream(target).put('x');
  // The target is an ordinary file, so the link itself is the only reason for the refusal.
  std::filesystem::create_symlink(target, sandbox.temp() + "/link.lock");
  EXPECT_FALSE(platform::FileLock::open(sandbox.temp() + "/link.lock").valid());
  std::filesystem::create_directory(sandbox.temp() + "/dir.lock");
  EXPECT_FALSE(platform::FileLock::open(sandbox.temp() + "/dir.lock").valid());
  // A default-made lock has no file behind it, and lock() answers false.
  platform::FileLock none;
  EXPECT_FALSE(none.lock());
}

TEST(FileLock, SharedWordsAreSeenByEveryHolderOfTheFile) {
  zjqtest::Sandbox sandbox;
  std::string path = sandbox.temp() + "/z.log.lock";
  platform::FileLock lock = platform::FileLock::open(path, platform::FileLock::Words::Shared);
  ASSERT_TRUE(lock.valid());
  for (std::size_t i = 0; i < platform::FileLock::kSharedWords; ++i) EXPECT_EQ(lock.sharedWord(i), 0u) << i;

  // The parent's lock was opened before the child writes, so seeing the value below shows that
  // words are read from shared state and not from a copy taken at open.
  zjqtest::ForkedChild child([&] {
    platform::FileLock other = platform::FileLock::open(path, platform::FileLock::Words::Shared);
    platform::FileLockHold hold(other);
    if (!hold.owned()) return 5;
    // Eight different bytes, so a value that was cut, swapped or only half written would not
    // compare equal.
    other.setSharedWord(2, 0x1122334455667788u);
    return 0;
  });
  ASSERT_EQ(child.wait(), 0);
  {
    platform::FileLockHold hold(lock);
    EXPECT_EQ(lock.sharedWord(2), 0x1122334455667788u);
    // The last valid index is kSharedWords - 1. A write one past it is dropped, and a read there
    // gives 0, as the reopened lock shows below.
    lock.setSharedWord(platform::FileLock::kSharedWords - 1, 5);
    lock.setSharedWord(platform::FileLock::kSharedWords, 6);  // past the words: ignored
  }
  platform::FileLock reopened = platform::FileLock::open(path, platform::FileLock::Words::Shared);
  EXPECT_EQ(reopened.sharedWord(platform::FileLock::kSharedWords - 1), 5u);
  EXPECT_EQ(reopened.sharedWord(platform::FileLock::kSharedWords), 0u);

  // A lock opened without its words neither sees them nor gives its own file any.
  EXPECT_EQ(platform::FileLock::open(path).sharedWord(2), 0u);
  std::string plainPath = sandbox.temp() + "/plain.lock";
  ASSERT_TRUE(platform::FileLock::open(plainPath).valid());
  // Opening without the words leaves a new lock file empty, so the space for them is added only on
  // request.
  EXPECT_EQ(std::filesystem::file_size(plainPath), 0u);
}

}  // namespace
