// Where a program started in the account of another process runs: that process's mount namespace
// when it is one of the caller's own user and pid namespaces, else the caller's.
#include "platform/process/process_start.h"

#include "platform/base/win_error.h"
#include "tests/platform/forked_child.h"
#include "tests/platform/started_process.h"
#include "tests/support/sandbox.h"

#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Exit code of a helper that may not make a mount namespace of its own here.
constexpr int kNamespaceRefused = 200;

// ThreadSanitizer starts a thread in every forked child, and a process with threads may not join a
// mount namespace: under it every start stays in the caller's namespace.
#if defined(__SANITIZE_THREAD__)
constexpr bool kForkedChildrenHaveThreads = true;
#else
constexpr bool kForkedChildrenHaveThreads = false;
#endif
constexpr char kNoJoinUnderThreadSanitizer[] =
    "ThreadSanitizer starts a thread in every forked child, and a threaded process may not join a mount namespace";
constexpr char kNoUserNamespaceUnderThreadSanitizer[] =
    "ThreadSanitizer starts a thread in every forked child, and a threaded process may not make a user namespace";

// Starts `argv` beside `target` and waits until it has ended: 0, or the start's error (at most 199).
int startAndAwait(pid_t target, const std::vector<std::string>& argv, const std::string& folder) {
  auto pid = platform::startProcessInAccountOf(target, argv, folder);
  if (!pid) return static_cast<int>(std::min<platform::Win32Error>(platform::lastError(), 199));
  return zjqtest::vanishes(*pid) ? 0 : 198;
}

// Takes `capability` out of this (single-threaded) process's effective and permitted sets.
bool dropCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  unsigned bit = 1u << (capability % 32);
  sets[capability / 32].effective &= ~bit;
  sets[capability / 32].permitted &= ~bit;
  return syscall(SYS_capset, &header, sets) == 0;
}

class MountNamespaceTest : public ::testing::Test {
 protected:
  enum class Side { Original, Private };

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "joining another process's mount namespace needs root";
    fs::permissions(sandbox.root(), fs::perms(0755));
    fs::create_directories(view);
    fs::create_directories(records);
    fs::permissions(records, fs::perms(0777));
    std::ofstream(view / "marker") << "original\n";
    originalTarget = std::make_unique<zjqtest::ForkedChild>(zjqtest::sleepAsNobody);
    ASSERT_TRUE(zjqtest::awaitNobodySleeper(originalTarget->pid())) << "the target process did not start";
  }

  // A forked child in a mount namespace of its own, where a tmpfs whose "marker" says "private"
  // covers `view`; then it runs `body`.
  std::unique_ptr<zjqtest::ForkedChild> inPrivateNamespace(const std::function<int()>& body) {
    return std::make_unique<zjqtest::ForkedChild>([this, body] {
      if (unshare(CLONE_NEWNS) != 0) return kNamespaceRefused;
      int covered = coverView();
      return covered ? covered : body();
    });
  }

  // In a fresh mount namespace: a tmpfs whose "marker" says "private" over `view`; 0 when done.
  int coverView() const {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("zjq-test", view.c_str(), "tmpfs", 0, "mode=0755") != 0)
      return kNamespaceRefused;
    return (std::ofstream(view / "marker") << "private\n") ? 0 : 197;
  }

  // A shell that records what "marker" in its working folder says, that folder, its own mount
  // namespace and that of `target`.
  std::vector<std::string> recorder(pid_t target) const {
    return {"/bin/sh", "-c",
            "{ cat marker; pwd; readlink /proc/self/ns/mnt; readlink /proc/$2/ns/mnt; } > \"$1/r.tmp\";"
            " mv \"$1/r.tmp\" \"$1/record\"",
            "sh", records.string(), std::to_string(target)};
  }

  int startRecorder(pid_t target, const std::string& folder) const {
    return startAndAwait(target, recorder(target), folder);
  }

  // Starts the recorder from `caller` beside a `nobody` process on side `target`; 0 when it ran.
  int launch(Side caller, Side target, const std::string& folder) {
    if (caller == Side::Private) {
      auto helper = inPrivateNamespace([&] {
        if (folder.empty() && chdir(view.c_str()) != 0) return 196;  // the caller's folder is the tmpfs
        if (target == Side::Original) return startRecorder(originalTarget->pid(), folder);
        zjqtest::ForkedChild neighbour(zjqtest::sleepAsNobody);
        if (!zjqtest::awaitNobodySleeper(neighbour.pid())) return 195;
        return startRecorder(neighbour.pid(), folder);
      });
      return helper->wait();
    }
    auto privateTarget = inPrivateNamespace(zjqtest::sleepAsNobody);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!zjqtest::awaitNobodySleeper(privateTarget->pid(), 20ms)) {
      int ended = privateTarget->wait(0ms);
      if (ended != -1) return ended;
      if (std::chrono::steady_clock::now() > deadline) return 194;
    }
    return startRecorder(privateTarget->pid(), folder);
  }

  zjqtest::Sandbox sandbox;
  fs::path view = sandbox.root() / "view";
  fs::path records = sandbox.root() / "records";
  std::unique_ptr<zjqtest::ForkedChild> originalTarget;
};

TEST_F(MountNamespaceTest, ProgramSeesTheFilesOfTheTargetsNamespace) {
  if (kForkedChildrenHaveThreads) GTEST_SKIP() << kNoJoinUnderThreadSanitizer;
  struct Case {
    const char* name;
    Side caller;
    Side target;
    bool callersFolder;  // no working folder given: the caller's, by path
    const char* seen;
  } cases[] = {
      {"from a private namespace into the original one", Side::Private, Side::Original, false, "original"},
      {"the caller's folder taken in the target's namespace", Side::Private, Side::Original, true, "original"},
      {"within one private namespace", Side::Private, Side::Private, false, "private"},
      {"from the original namespace into a private one", Side::Original, Side::Private, false, "private"},
  };
  const std::string ownNamespace = fs::read_symlink("/proc/self/ns/mnt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(records / "record");
    int result = launch(c.caller, c.target, c.callersFolder ? "" : view.string());
    if (result == kNamespaceRefused) GTEST_SKIP() << "no mount namespace of its own may be made here";
    ASSERT_EQ(result, 0) << "the start failed";
    auto record = zjqtest::awaitRecord(records / "record");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 4u);
    EXPECT_EQ((*record)[0], c.seen);
    EXPECT_EQ((*record)[1], fs::canonical(view).string());
    EXPECT_EQ((*record)[2], (*record)[3]) << "not in the target's mount namespace";
    EXPECT_EQ((*record)[2] == ownNamespace, c.target == Side::Original);
  }
}

// Without CAP_SYS_ADMIN even root may not change namespace: the program starts where the caller is.
TEST_F(MountNamespaceTest, ACallerThatMayNotJoinStillStartsTheProgramInItsOwnNamespace) {
  auto helper = inPrivateNamespace([&] {
    if (!dropCapability(CAP_SYS_ADMIN)) return 193;
    return startRecorder(originalTarget->pid(), view.string());
  });
  int result = helper->wait();
  if (result == kNamespaceRefused) GTEST_SKIP() << "no mount namespace of its own may be made here";
  ASSERT_EQ(result, 0) << "the start failed";
  auto record = zjqtest::awaitRecord(records / "record");
  ASSERT_TRUE(record);
  ASSERT_EQ(record->size(), 4u);
  EXPECT_EQ((*record)[0], "private");
  EXPECT_EQ((*record)[1], fs::canonical(view).string());
  EXPECT_NE((*record)[2], (*record)[3]);
  EXPECT_EQ((*record)[3], fs::read_symlink("/proc/self/ns/mnt").string());
}

}  // namespace

namespace {

// This (forked) process's own user namespace with a mount namespace in it, as `unshare -Urm` makes
// for an unprivileged user: root in there is `account` outside.
bool enterOwnUserNamespace(uid_t account) {
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  std::string map = "0 " + std::to_string(account) + " 1\n";
  return static_cast<bool>(std::ofstream("/proc/self/uid_map") << map << std::flush) &&
         static_cast<bool>(std::ofstream("/proc/self/setgroups") << "deny" << std::flush) &&
         static_cast<bool>(std::ofstream("/proc/self/gid_map") << map << std::flush);
}

// The first child `parent` starts; 0 when it has started none within ten seconds (or has ended).
pid_t firstChildOf(pid_t parent) {
  std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    std::ifstream children(path);
    pid_t child = 0;
    if (children >> child) return child;
    if (!children.is_open() && !fs::exists(path)) return 0;
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

// Kills a process that is no child of ours at the end of the scope (0: none).
class KilledAtTheEnd {
 public:
  explicit KilledAtTheEnd(pid_t pid) : pid_(pid) {}
  ~KilledAtTheEnd() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  KilledAtTheEnd(const KilledAtTheEnd&) = delete;
  KilledAtTheEnd& operator=(const KilledAtTheEnd&) = delete;

 private:
  pid_t pid_;
};

// Targets whose mount namespace is not the caller's yet must not be joined: the program runs, and
// sees the caller's files.
TEST_F(MountNamespaceTest, ANamespaceOfAnotherUserNamespaceOrOfARootProcessIsNotJoined) {
  struct Case {
    const char* name;
    uid_t account;
    std::function<int()> body;
    bool targetIsItsChild;  // the body's own child is the target (the first process of a pid namespace)
  } cases[] = {
      {"nobody in a user namespace of its own", zjqtest::kNobody,
       [this] {
         if (!zjqtest::becomeNobody() || prctl(PR_SET_DUMPABLE, 1) != 0) return 1;
         if (!enterOwnUserNamespace(zjqtest::kNobody)) return kNamespaceRefused;
         int covered = coverView();
         return covered ? covered : zjqtest::sleepForAMinute();
       },
       false},
      {"root in a private mount namespace", 0,
       [this] {
         if (unshare(CLONE_NEWNS) != 0) return kNamespaceRefused;
         int covered = coverView();
         return covered ? covered : zjqtest::sleepForAMinute();
       },
       false},
      {"nobody in a pid namespace of its own, as in a container", zjqtest::kNobody,
       [this] {
         if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return kNamespaceRefused;
         if (int covered = coverView()) return covered;
         zjqtest::ForkedChild first(zjqtest::sleepAsNobody);
         return first.wait(60s);
       },
       true},
  };
  const std::string ownNamespace = fs::read_symlink("/proc/self/ns/mnt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zjqtest::ForkedChild helper(c.body);
    pid_t target = c.targetIsItsChild ? firstChildOf(helper.pid()) : helper.pid();
    KilledAtTheEnd inner(c.targetIsItsChild ? target : 0);
    if (target <= 0 || !zjqtest::awaitNobodySleeper(target, 10s, c.account)) {
      int ended = helper.wait(1s);
      if (ended == kNamespaceRefused)
        GTEST_SKIP() << (kForkedChildrenHaveThreads ? kNoUserNamespaceUnderThreadSanitizer
                                                    : "no such namespace may be made here");
      FAIL() << "the target did not start: " << ended;
    }
    ASSERT_NE(fs::read_symlink("/proc/" + std::to_string(target) + "/ns/mnt").string(), ownNamespace);
    fs::remove(records / "record");
    ASSERT_EQ(startRecorder(target, view.string()), 0) << "the start failed";
    auto record = zjqtest::awaitRecord(records / "record");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 4u);
    EXPECT_EQ((*record)[0], "original");
    EXPECT_EQ((*record)[2], ownNamespace) << "joined the target's namespace";
  }
}

// In a joined namespace, /dev/null is whatever its owner mounted there: the program's standard
// input and output must still be the caller's /dev/null.
TEST_F(MountNamespaceTest, StandardInputInAJoinedNamespaceIsTheCallersNull) {
  if (kForkedChildrenHaveThreads) GTEST_SKIP() << kNoJoinUnderThreadSanitizer;
  auto target = inPrivateNamespace([this] {
    fs::path secret = view / "secret";
    if (!(std::ofstream(secret) << "secret of the namespace\n")) return 192;
    if (mount(secret.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0) return kNamespaceRefused;
    return zjqtest::sleepAsNobody();
  });
  if (!zjqtest::awaitNobodySleeper(target->pid())) {
    int ended = target->wait(1s);
    if (ended == kNamespaceRefused) GTEST_SKIP() << "no mount namespace of its own may be made here";
    FAIL() << "the target did not start: " << ended;
  }
  std::vector<std::string> reader{
      "/bin/sh", "-c",
      "{ cat; echo end; readlink /proc/self/ns/mnt; } > \"$1/r.tmp\"; mv \"$1/r.tmp\" \"$1/record\"", "sh",
      records.string()};
  ASSERT_EQ(startAndAwait(target->pid(), reader, view.string()), 0) << "the start failed";
  auto record = zjqtest::awaitRecord(records / "record");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (std::vector<std::string>{
                         "end", fs::read_symlink("/proc/" + std::to_string(target->pid()) + "/ns/mnt").string()}));
}

}  // namespace
