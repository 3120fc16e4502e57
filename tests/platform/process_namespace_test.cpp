// Where a program started in the account of another process runs: that process's mount namespace
// and cgroup, not the caller's.
#include "platform/process_start.h"

#include "platform/win_error.h"
#include "tests/platform/forked_child.h"
#include "tests/platform/started_process.h"
#include "tests/support/sandbox.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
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
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Exit code of a helper that may not make a mount namespace of its own here.
constexpr int kNamespaceRefused = 200;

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

std::string unifiedCgroupOfSelf() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return {};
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
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("zjq-test", view.c_str(), "tmpfs", 0, "mode=0755") != 0)
        return kNamespaceRefused;
      if (!(std::ofstream(view / "marker") << "private\n")) return 197;
      return body();
    });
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

// A cgroup of its own below ours on a writable unified hierarchy, removed at the end.
class ScopedCgroup {
 public:
  ScopedCgroup() {
    std::ifstream mounts("/proc/self/mounts");
    std::string own = unifiedCgroupOfSelf();
    std::string name = (own == "/" ? "" : own) + "/zjq-test-" + std::to_string(getpid());
    for (std::string device, mountPoint, type, rest; mounts >> device >> mountPoint >> type;) {
      std::getline(mounts, rest);
      if (type != "cgroup2" || own.empty()) continue;
      if (mkdir((mountPoint + name).c_str(), 0755) == 0) {
        root_ = mountPoint;
        name_ = name;
        return;
      }
    }
  }
  ~ScopedCgroup() {
    if (!root_.empty()) rmdir((root_ + name_).c_str());
  }
  ScopedCgroup(const ScopedCgroup&) = delete;
  ScopedCgroup& operator=(const ScopedCgroup&) = delete;

  bool exists() const { return !root_.empty(); }
  const std::string& root() const { return root_; }  // where the hierarchy is mounted
  const std::string& name() const { return name_; }  // as /proc/<pid>/cgroup names it
  bool take(pid_t pid) const {
    std::ofstream procs(root_ + name_ + "/cgroup.procs");
    return static_cast<bool>(procs << pid << std::flush);
  }

 private:
  std::string root_;
  std::string name_;
};

TEST(ProcessCgroupTest, ProgramJoinsTheTargetsCgroupOnlyOnAUnifiedHierarchy) {
  if (geteuid() != 0) GTEST_SKIP() << "moving a process into another cgroup needs root";
  zjqtest::Sandbox sandbox;
  ScopedCgroup cgroup;
  if (!cgroup.exists()) GTEST_SKIP() << "no writable cgroup v2 hierarchy here";
  fs::path records = sandbox.root() / "records";
  fs::create_directories(records);
  fs::permissions(sandbox.root(), fs::perms(0755));
  fs::permissions(records, fs::perms(0777));
  // A tree that looks like the hierarchy but is a plain folder: nothing may be written into it.
  fs::path lookalike = sandbox.root() / "lookalike";
  fs::create_directories(lookalike / cgroup.name().substr(1));
  std::ofstream(lookalike / cgroup.name().substr(1) / "cgroup.procs").flush();

  zjqtest::ForkedChild target(zjqtest::sleepAsNobody);
  ASSERT_TRUE(zjqtest::awaitNobodySleeper(target.pid())) << "the target process did not start";
  if (!cgroup.take(target.pid())) GTEST_SKIP() << "processes may not be moved between cgroups here";

  struct Case {
    std::string root;
    std::string expected;
  } cases[] = {
      {cgroup.root(), "0::" + cgroup.name()},
      {lookalike.string(), "0::" + unifiedCgroupOfSelf()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    sandbox.writeSettings("process.cgroupRoot = " + c.root + "\n");
    fs::remove(records / "record");
    ASSERT_EQ(startAndAwait(target.pid(),
                            {"/bin/sh", "-c", "grep '^0::' /proc/self/cgroup > r.tmp; mv r.tmp record"},
                            records.string()),
              0);
    auto record = zjqtest::awaitRecord(records / "record");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, std::vector<std::string>{c.expected});
  }
  EXPECT_EQ(fs::file_size(lookalike / cgroup.name().substr(1) / "cgroup.procs"), 0u);
}

}  // namespace
