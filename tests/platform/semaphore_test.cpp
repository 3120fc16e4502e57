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
#include <fstream>
#include <new>
#include <optional>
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

// A child that takes `counts` of "name" and then waits to be killed; `taken` hears 'h' once it holds.
std::unique_ptr<ForkedChild> startHolder(const char* name, long maximum, int counts, const SignalPipe& taken) {
  return std::make_unique<ForkedChild>([&taken, name, maximum, counts] {
    auto semaphore = open(name, maximum, maximum);
    for (int count = 0; count < counts; ++count) {
      if (!semaphore || semaphore->wait(0ms) != WaitResult::Signaled) return 1;
    }
    taken.send('h');
    pause();
    return 0;
  });
}

TEST_F(NamedSemaphoreTest, HolderKilledWithSigkillLeavesTheCountToTheNextOpener) {
  SignalPipe holding;
  auto holder = startHolder("killed", 1, 1, holding);
  ASSERT_EQ(holding.receive(10s), 'h');
  {
    // While the holder still has it open, its count is taken.
    auto meanwhile = open("killed", 1, 1);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->wait(50ms), WaitResult::Timeout);
  }
  holder->killWith(SIGKILL);
  EXPECT_EQ(holder->wait(), 128 + SIGKILL);

  auto next = open("killed", 1, 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(next->wait(0ms), WaitResult::Timeout);
}

TEST_F(NamedSemaphoreTest, AKilledHoldersCountComesBackToWaitersWhileOthersKeepItOpen) {
  auto opener = open("dead-holder", 1, 1);  // open throughout: no fresh start can give the count back
  ASSERT_TRUE(opener);
  SignalPipe holding;
  auto holder = startHolder("dead-holder", 1, 1, holding);
  ASSERT_EQ(holding.receive(10s), 'h');

  // Each waiter hands the count on once it has it.
  SignalPipe waiting;
  auto startWaiter = [&waiting](std::optional<std::chrono::milliseconds> limit) {
    return std::make_unique<ForkedChild>([&waiting, limit] {
      auto semaphore = open("dead-holder", 1, 1);
      if (!semaphore) return 1;
      waiting.send('w');
      if (semaphore->wait(limit) != WaitResult::Signaled) return 2;
      return semaphore->release() ? 0 : 3;
    });
  };
  auto unlimited = startWaiter(std::nullopt);
  auto timed = startWaiter(60s);
  ASSERT_EQ(waiting.receive(10s), 'w');
  ASSERT_EQ(waiting.receive(10s), 'w');
  EXPECT_EQ(opener->wait(100ms), WaitResult::Timeout) << "a live holder's count was given away";

  holder->killWith(SIGKILL);  // not reaped yet: it lingers as a zombie
  EXPECT_EQ(unlimited->wait(20s), 0);
  EXPECT_EQ(timed->wait(20s), 0);
  // The count came back once: the maximum still holds.
  EXPECT_EQ(opener->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(opener->wait(0ms), WaitResult::Timeout);
  EXPECT_TRUE(opener->release());
  EXPECT_FALSE(opener->release());
  EXPECT_EQ(platform::lastError(), platform::kErrorTooManyPosts);
}

TEST_F(NamedSemaphoreTest, OnlyTheCountsOfEndedHoldersComeBack) {
  auto opener = open("counts-back", 3, 3);
  ASSERT_TRUE(opener);
  SignalPipe holding;
  auto twoCounts = startHolder("counts-back", 3, 2, holding);
  ASSERT_EQ(holding.receive(10s), 'h');
  auto oneCount = startHolder("counts-back", 3, 1, holding);
  ASSERT_EQ(holding.receive(10s), 'h');
  EXPECT_EQ(opener->wait(0ms), WaitResult::Timeout);

  twoCounts->killWith(SIGKILL);
  EXPECT_EQ(twoCounts->wait(), 128 + SIGKILL);
  EXPECT_EQ(opener->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(opener->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(opener->wait(200ms), WaitResult::Timeout) << "the live holder keeps its count";
  oneCount->killWith(SIGKILL);
  EXPECT_EQ(opener->wait(10s), WaitResult::Signaled);
  EXPECT_TRUE(opener->release(3));
  EXPECT_FALSE(opener->release());
}

TEST_F(NamedSemaphoreTest, AReleaseWithoutACountFollowsTheCountsAsOnWindows) {
  auto opener = open("foreign-release", 1, 1);
  ASSERT_TRUE(opener);
  SignalPipe holding, go, answer;
  ForkedChild holder([&] {
    auto semaphore = open("foreign-release", 1, 1);
    if (!semaphore || semaphore->wait(0ms) != WaitResult::Signaled) return 1;
    holding.send('h');
    if (go.receive(20s) != 'r') return 2;
    answer.send(semaphore->release() ? 'y' : 'n');
    pause();
    return 0;
  });
  ASSERT_EQ(holding.receive(10s), 'h');
  // A process that holds nothing gives the holder's count back, as the bounded wait rule does.
  EXPECT_TRUE(opener->release());
  ASSERT_EQ(opener->wait(0ms), WaitResult::Signaled);
  go.send('r');
  EXPECT_EQ(answer.receive(10s), 'y') << "the count is below the maximum, so the release counts";
  EXPECT_FALSE(opener->release());
  EXPECT_EQ(platform::lastError(), platform::kErrorTooManyPosts);

  // The holder's count has gone back already: its end gives nothing more.
  ASSERT_EQ(opener->wait(0ms), WaitResult::Signaled);
  holder.killWith(SIGKILL);
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
  auto other = open("foreign-release", 1, 1);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->wait(0ms), WaitResult::Timeout);
}

// Takes and gives back "torn" for ever, holding the count across a system call each time.
int churn(const SignalPipe& running) {
  auto semaphore = open("torn", 1, 1);
  if (!semaphore) return 1;
  running.send('r');
  for (;;) {
    if (semaphore->wait(std::nullopt) != WaitResult::Signaled) return 2;
    sched_yield();
    if (!semaphore->release()) return 3;
  }
}

TEST_F(NamedSemaphoreTest, ProcessesKilledAtAnyPointLeaveTheSemaphoreWhole) {
  auto opener = open("torn", 1, 1);
  ASSERT_TRUE(opener);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    SignalPipe running;
    ForkedChild first([&running] { return churn(running); });
    ForkedChild second([&running] { return churn(running); });
    ASSERT_EQ(running.receive(10s), 'r');
    ASSERT_EQ(running.receive(10s), 'r');
    usleep(static_cast<useconds_t>(round * 53 % 700));  // another point of their loops each round
    first.killWith(SIGKILL);
    second.killWith(SIGKILL);
    ASSERT_EQ(first.wait(), 128 + SIGKILL);
    ASSERT_EQ(second.wait(), 128 + SIGKILL);
    ASSERT_EQ(opener->wait(5s), WaitResult::Signaled);
    ASSERT_TRUE(opener->release());
  }
  EXPECT_FALSE(opener->release());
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
