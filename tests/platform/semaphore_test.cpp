#include "platform/sync/named_semaphore.h"

#include "platform/base/win_error.h"
#include "tests/platform/forked_child.h"
#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::NamedSemaphore;
using platform::WaitResult;
using zjqtest::ForkedChild;
using zjqtest::SignalPipe;

constexpr uid_t kNobody = 65534;

class NamedSemaphoreTest : public ::testing::Test {
 protected:
  zjqtest::Sandbox sandbox;
};

std::unique_ptr<NamedSemaphore> open(const char* name, long initial, long maximum) {
  return NamedSemaphore::createOrOpen(name, initial, maximum);
}

TEST_F(NamedSemaphoreTest, ReleaseAtTheMaximumFailsWith298InEveryProcess) {
  auto semaphore = open("max-test", 1, 1);
  ASSERT_TRUE(semaphore);
  platform::setLastError(0);
  EXPECT_FALSE(semaphore->release());
  EXPECT_EQ(platform::lastError(), platform::kErrorTooManyPosts);

  // Another process sees the same full count and is refused the same way.
  ForkedChild child([] {
    auto other = open("max-test", 0, 5);  // the existing counts stay
    if (!other) return 1;
    if (other->release()) return 2;
    return platform::lastError() == platform::kErrorTooManyPosts ? 0 : 3;
  });
  EXPECT_EQ(child.wait(), 0);

  ASSERT_EQ(semaphore->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(semaphore->wait(0ms), WaitResult::Timeout);
  EXPECT_TRUE(semaphore->release());
  EXPECT_FALSE(semaphore->release());
}

TEST_F(NamedSemaphoreTest, ReleaseOfSeveralCountsStopsAtTheMaximum) {
  auto semaphore = open("several", 0, 3);
  ASSERT_TRUE(semaphore);
  EXPECT_FALSE(semaphore->release(4));
  EXPECT_EQ(platform::lastError(), platform::kErrorTooManyPosts);
  EXPECT_TRUE(semaphore->release(2));
  EXPECT_FALSE(semaphore->release(2));  // 2 + 2 passes 3: nothing is added
  EXPECT_TRUE(semaphore->release(1));
  for (int taken = 0; taken < 3; ++taken) EXPECT_EQ(semaphore->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(semaphore->wait(0ms), WaitResult::Timeout);
  EXPECT_FALSE(semaphore->release(0));
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
}

TEST_F(NamedSemaphoreTest, InvalidCountsAreRefused) {
  struct Case {
    long initial;
    long maximum;
  } cases[] = {{0, 0}, {2, 1}, {-1, 1}, {0, -3}, {0, 1L << 40}};
  for (const Case& c : cases) {
    platform::setLastError(0);
    EXPECT_FALSE(open("counts", c.initial, c.maximum)) << c.initial << "/" << c.maximum;
    EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
  }
}

TEST_F(NamedSemaphoreTest, NamesThatCouldLeaveTheFolderAreRefused) {
  const std::string refused[] = {"", "a/b", "/abs", "..", "../up", "x..y", "back\\slash", "line\nbreak",
                                 std::string(201, 'n')};
  for (const std::string& name : refused) {
    platform::setLastError(0);
    EXPECT_FALSE(NamedSemaphore::createOrOpen(name, 1, 1)) << name;
    EXPECT_EQ(platform::lastError(), platform::kErrorInvalidName) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "up.sem"));
  EXPECT_TRUE(NamedSemaphore::createOrOpen("ZarvoJQUpdaterCFU", 1, 1));
  EXPECT_TRUE(NamedSemaphore::createOrOpen(std::string(200, 'n'), 1, 1));
}

TEST_F(NamedSemaphoreTest, ObjectsArePrivateToTheAccount) {
  ASSERT_TRUE(open("private", 1, 1));
  std::string folder = platform::semaphoreNamespaceFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind(sandbox.root().string(), 0), 0u) << folder;
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat((folder + "/private.sem").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
}

TEST_F(NamedSemaphoreTest, LinksAndOtherAccountsObjectsAreNeverOpened) {
  std::string folder = platform::semaphoreNamespaceFolder();
  ASSERT_FALSE(folder.empty());
  std::string target = sandbox.root().string() + "/target";
  std::ofstream(target) << "x";
  ASSERT_EQ(symlink(target.c_str(), (folder + "/linked.sem").c_str()), 0);
  EXPECT_FALSE(open("linked", 1, 1));
  EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied);
  EXPECT_EQ(std::filesystem::file_size(target), 1u);

  if (geteuid() != 0) GTEST_SKIP() << "planting another account's file needs root";
  std::string planted = folder + "/planted.sem";
  int fd = ::open(planted.c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, kNobody, kNobody), 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  EXPECT_FALSE(open("planted", 1, 1));
  EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied);
}

TEST_F(NamedSemaphoreTest, HolderKilledWithSigkillLeavesTheCountToTheNextOpener) {
  SignalPipe holding;
  ForkedChild holder([&] {
    auto semaphore = open("killed", 1, 1);
    if (!semaphore || semaphore->wait(0ms) != WaitResult::Signaled) return 1;
    holding.send('h');
    pause();
    return 0;
  });
  ASSERT_EQ(holding.receive(10s), 'h');
  {
    // While the holder still has it open, its count is taken.
    auto meanwhile = open("killed", 1, 1);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->wait(50ms), WaitResult::Timeout);
  }
  holder.killWith(SIGKILL);
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);

  auto next = open("killed", 1, 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(next->wait(0ms), WaitResult::Timeout);
}

TEST_F(NamedSemaphoreTest, TimedWaitEndsAfterAboutTheGivenTime) {
  auto semaphore = open("timed", 0, 1);
  ASSERT_TRUE(semaphore);
  for (auto limit : {0ms, 120ms, 400ms}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(semaphore->wait(limit), WaitResult::Timeout);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, limit);
    EXPECT_LT(elapsed, limit + 5s);
  }
}

TEST_F(NamedSemaphoreTest, WaitWakesOnAnotherProcesssRelease) {
  auto semaphore = open("wake", 0, 1);
  ASSERT_TRUE(semaphore);
  ForkedChild releaser([] {
    usleep(150 * 1000);
    auto other = open("wake", 0, 1);
    return other && other->release() ? 0 : 1;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(semaphore->wait(20s), WaitResult::Signaled);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(releaser.wait(), 0);
}

TEST_F(NamedSemaphoreTest, PingPongBetweenTwoProcesses) {
  constexpr int kRounds = 300;
  auto ping = open("ping", 0, 1);
  auto pong = open("pong", 0, 1);
  ASSERT_TRUE(ping && pong);
  ForkedChild partner([] {
    auto myPing = open("ping", 0, 1);
    auto myPong = open("pong", 0, 1);
    if (!myPing || !myPong) return 1;
    for (int round = 0; round < kRounds; ++round) {
      if (myPing->wait(10s) != WaitResult::Signaled) return 2;
      if (!myPong->release()) return 3;
    }
    return 0;
  });
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(ping->release()) << round;
    ASSERT_EQ(pong->wait(10s), WaitResult::Signaled) << round;
  }
  EXPECT_EQ(partner.wait(), 0);
  EXPECT_EQ(pong->wait(0ms), WaitResult::Timeout);
}

TEST_F(NamedSemaphoreTest, CountOfOneExcludesAcrossProcesses) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 150;
  struct Shared {
    std::atomic<int> inside;
    int overlaps;
    int total;
  };
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) Shared{};
  ASSERT_TRUE(open("exclusive", 1, 1));
  std::vector<std::unique_ptr<ForkedChild>> workers;
  for (int p = 0; p < kProcesses; ++p) {
    workers.push_back(std::make_unique<ForkedChild>([shared] {
      auto semaphore = open("exclusive", 1, 1);
      if (!semaphore) return 1;
      for (int round = 0; round < kRounds; ++round) {
        if (semaphore->wait(20s) != WaitResult::Signaled) return 2;
        if (shared->inside.fetch_add(1) != 0) ++shared->overlaps;
        int seen = shared->total;
        sched_yield();
        shared->total = seen + 1;
        shared->inside.fetch_sub(1);
        if (!semaphore->release()) return 3;
      }
      return 0;
    }));
  }
  for (auto& worker : workers) EXPECT_EQ(worker->wait(60s), 0);
  EXPECT_EQ(shared->overlaps, 0);
  EXPECT_EQ(shared->total, kProcesses * kRounds);
  munmap(memory, sizeof(Shared));
}

// Gives up root for `nobody`, as a child process of a system service's test does.
bool becomeNobody() {
  return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

// Makes `nobody`'s home from the account database in the sandbox, owned by it; answers its path.
std::string giveNobodyAHome(const zjqtest::Sandbox& sandbox) {
  passwd* entry = getpwuid(kNobody);
  if (!entry) return {};
  std::filesystem::path home = sandbox.root().string() + entry->pw_dir;
  std::filesystem::create_directories(home);
  std::filesystem::permissions(sandbox.root(), std::filesystem::perms(0755));
  if (chown(home.c_str(), kNobody, kNobody) != 0) return {};
  return home.string();
}

TEST_F(NamedSemaphoreTest, AUserNamespaceDependsOnTheAccountAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "switching accounts needs root";
  std::string home = giveNobodyAHome(sandbox);
  ASSERT_FALSE(home.empty());
  // Names in shared folders that another account (here root) could take first.
  std::filesystem::permissions(sandbox.root() / "tmp", std::filesystem::perms(01777));
  std::filesystem::create_directories(sandbox.root() / "tmp/zarvojq-sem-65534");
  std::filesystem::create_directories(sandbox.root() / "run/user/65534");
  std::string own = sandbox.root().string() + "/own-runtime";
  std::filesystem::create_directories(own);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);

  ForkedChild user([home, own] {
    if (!becomeNobody()) return 1;
    std::string plain = platform::semaphoreNamespaceFolder();
    if (plain != home + "/.local/state/zarvo/semaphores") return 2;
    // A desktop session's environment against a cron job's: the same namespace.
    setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    setenv("XDG_STATE_HOME", own.c_str(), 1);
    setenv("HOME", own.c_str(), 1);
    setenv("TMPDIR", own.c_str(), 1);
    if (platform::semaphoreNamespaceFolder() != plain) return 3;
    auto semaphore = open("session", 1, 1);
    return semaphore && semaphore->wait(0ms) == WaitResult::Signaled ? 0 : 4;
  });
  EXPECT_EQ(user.wait(), 0) << "1 account, 2 folder, 3 follows the environment, 4 semaphore";
}

TEST_F(NamedSemaphoreTest, AccountNamespacesNeverMeet) {
  if (geteuid() != 0) GTEST_SKIP() << "switching accounts needs root";
  ASSERT_FALSE(giveNobodyAHome(sandbox).empty());

  auto systemSemaphore = open("shared-name", 0, 1);  // taken: count 0
  ASSERT_TRUE(systemSemaphore);
  std::string systemFolder = platform::semaphoreNamespaceFolder();
  ForkedChild user([systemFolder] {
    if (!becomeNobody()) return 1;
    std::string userFolder = platform::semaphoreNamespaceFolder();
    if (userFolder.empty() || userFolder == systemFolder) return 2;
    auto own = open("shared-name", 1, 1);
    if (!own || own->wait(0ms) != WaitResult::Signaled) return 3;  // its own count, not the system's
    if (!own->release()) return 4;
    int fd = ::open((systemFolder + "/shared-name.sem").c_str(), O_RDWR);
    if (fd >= 0 || errno != EACCES) return 5;
    return 0;
  });
  EXPECT_EQ(user.wait(), 0);
  EXPECT_EQ(systemSemaphore->wait(0ms), WaitResult::Timeout);  // untouched by the other account
  ASSERT_TRUE(systemSemaphore->release());
  EXPECT_FALSE(systemSemaphore->release());
}

}  // namespace
