#include "platform/process/process_list.h"
#include "platform/process/process_start.h"

#include "platform/base/win_error.h"
#include "tests/platform/forked_child.h"
#include "tests/platform/started_process.h"
#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zjqtest::awaitRecord;
using zjqtest::vanishes;

using Starter = std::function<std::optional<pid_t>(const std::vector<std::string>&, const std::string&)>;

struct StartForm {
  const char* name;
  Starter start;
};

// Both ways to start: plainly, and in the account of a process (here our own, so no root is needed).
const StartForm kStartForms[] = {
    {"plain", platform::startProcess},
    {"inAccountOfSelf",
     [](const std::vector<std::string>& argv, const std::string& folder) {
       return platform::startProcessInAccountOf(getpid(), argv, folder);
     }},
};

// Sets an environment variable (or removes it) for the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() : work(sandbox.root() / "work") { fs::create_directories(work); }

  std::vector<std::string> shell(const std::string& script, std::vector<std::string> arguments = {}) {
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  zjqtest::Sandbox sandbox;
  fs::path work;
};

TEST_F(ProcessTest, ArgumentsReachTheProgramAsGivenInTheWorkingFolder) {
  const std::vector<std::string> awkward{"two words", "quote\"inside", "trailing\\", "$HOME;echo x", "", "*"};
  for (const StartForm& form : kStartForms) {
    SCOPED_TRACE(form.name);
    fs::remove(work / "record");
    auto pid = form.start(shell("pwd > r.tmp; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> r.tmp;"
                                " mv r.tmp record",
                                awkward),
                          work.string());
    ASSERT_TRUE(pid) << platform::lastError();
    auto record = awaitRecord(work / "record");
    ASSERT_TRUE(record);
    std::vector<std::string> expected{fs::canonical(work).string()};
    for (const std::string& argument : awkward) expected.push_back("[" + argument + "]");
    EXPECT_EQ(*record, expected);
  }
}

TEST_F(ProcessTest, ChildGetsNullStdioNoOtherDescriptorAndItsOwnSession) {
  int leak[2];
  ASSERT_EQ(pipe(leak), 0);  // deliberately inheritable
  ASSERT_EQ(dup2(leak[0], 57), 57);
  for (const StartForm& form : kStartForms) {
    SCOPED_TRACE(form.name);
    fs::remove(work / "fds");
    // Only the shell's own descriptors are looked at: no redirection of its own may change them.
    auto pid = form.start(shell("r0=$(readlink /proc/$$/fd/0); r1=$(readlink /proc/$$/fd/1);"
                                " r2=$(readlink /proc/$$/fd/2); leak=clean;"
                                " if [ -e /proc/$$/fd/57 ] || [ -e /proc/$$/fd/$1 ]; then leak=leaked; fi;"
                                " printf '%s\\n' \"$r0\" \"$r1\" \"$r2\" $leak > f.tmp; mv f.tmp fds; sleep 5",
                                {std::to_string(leak[1])}),
                          work.string());
    ASSERT_TRUE(pid) << platform::lastError();
    auto record = awaitRecord(work / "fds");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null", "clean"}));
    EXPECT_EQ(getsid(*pid), *pid);
    kill(*pid, SIGKILL);
    EXPECT_TRUE(vanishes(*pid));
  }
  close(57);
  close(leak[0]);
  close(leak[1]);
}

TEST_F(ProcessTest, FailedExecIsAFailedStart) {
  fs::path notExecutable = work / "plain.txt";
  std::ofstream(notExecutable) << "text\n";
  fs::permissions(notExecutable, fs::perms(0644));
  fs::path notAProgram = work / "garbage";
  std::ofstream(notAProgram) << "\x01\x02\x03 not a program\n";
  fs::permissions(notAProgram, fs::perms(0755));
  struct Case {
    std::vector<std::string> argv;
    std::string folder;
    platform::Win32Error error;
  } cases[] = {
      {{"/nonexistent/program"}, "", platform::kErrorFileNotFound},
      {{notExecutable.string()}, "", platform::kErrorAccessDenied},
      {{notAProgram.string()}, "", platform::kErrorBadExeFormat},
      {{"/bin/true"}, (work / "missing").string(), platform::kErrorFileNotFound},
      {{}, "", platform::kErrorInvalidParameter},
      {{"/bin/echo", std::string("nul\0inside", 10)}, "", platform::kErrorInvalidParameter},
  };
  for (const StartForm& form : kStartForms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form.name) + " " + (c.argv.empty() ? "(empty)" : c.argv.front()));
      platform::setLastError(0);
      EXPECT_FALSE(form.start(c.argv, c.folder));
      EXPECT_EQ(platform::lastError(), c.error);
    }
  }
}

TEST_F(ProcessTest, EndedChildrenAreReaped) {
  std::vector<pid_t> started;
  for (const StartForm& form : kStartForms) {
    for (const char* script : {"exit 0", "exit 3", "kill -9 $$"}) {
      auto pid = form.start(shell(script), "");
      ASSERT_TRUE(pid) << form.name << " " << script;
      started.push_back(*pid);
    }
  }
  for (pid_t pid : started) EXPECT_TRUE(vanishes(pid)) << "pid " << pid << " left behind";
}

TEST_F(ProcessTest, EnumerationFindsChildrenByImagePathOldestFirst) {
  ScopedVariable probe("ZJQ_PROCESS_PROBE", "seen");
  std::string sleepPath = fs::canonical("/bin/sleep").string();
  std::int64_t before = platform::processClockNowMs();
  auto older = platform::startProcess({"/bin/sleep", "30"}, "");
  std::this_thread::sleep_for(40ms);  // a few clock ticks apart
  auto newer = platform::startProcess({"/bin/sleep", "30"}, "");
  ASSERT_TRUE(older && newer);
  std::int64_t after = platform::processClockNowMs();

  std::vector<platform::ProcessInfo> processes = platform::listProcesses();
  std::vector<platform::ProcessInfo> ours;
  std::copy_if(processes.begin(), processes.end(), std::back_inserter(ours), [&](const auto& p) {
    return p.imagePath == sleepPath && p.parentPid == getpid();
  });
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0].pid, *older);
  EXPECT_EQ(ours[1].pid, *newer);
  EXPECT_LT(ours[0].creationTimeMs, ours[1].creationTimeMs);
  for (const auto& p : ours) {
    EXPECT_EQ(p.exeName, "sleep");
    EXPECT_EQ(p.realUid, getuid());
    EXPECT_EQ(p.effectiveGid, getegid());
    EXPECT_GE(p.creationTimeMs, before);
    EXPECT_LE(p.creationTimeMs, after);
  }
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(), [](const auto& a, const auto& b) {
    return a.creationTimeMs < b.creationTimeMs;
  }));

  auto environment = platform::readProcessEnvironment(*older);
  ASSERT_TRUE(environment);
  EXPECT_EQ(environment->at("ZJQ_PROCESS_PROBE"), "seen");

  for (pid_t pid : {*older, *newer}) {
    kill(pid, SIGKILL);
    EXPECT_TRUE(vanishes(pid));
  }
}

TEST_F(ProcessTest, ReadProcessDescribesItselfAndRefusesAGoneProcess) {
  auto self = platform::readProcess(getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->imagePath, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(self->parentPid, getppid());
  EXPECT_EQ(self->effectiveUid, geteuid());
  EXPECT_GT(self->creationTimeMs, 0);
  EXPECT_LE(self->creationTimeMs, platform::processClockNowMs());

  platform::setLastError(0);
  EXPECT_FALSE(platform::readProcess(0x3fffffff));
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
  EXPECT_FALSE(platform::startProcessInAccountOf(0x3fffffff, {"/bin/true"}, ""));
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
}

// A held process is that one process: once it has ended nothing more is read through the handle,
// whatever later process gets its id.
TEST_F(ProcessTest, AHandleReadsNothingOnceItsProcessHasEnded) {
  zjqtest::ForkedChild child(zjqtest::sleepForAMinute);
  std::optional<platform::ProcessHandle> handle;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    handle = platform::ProcessHandle::open(child.pid());
    auto info = handle ? handle->read() : std::nullopt;
    if (info && info->exeName == "sleep") break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(handle && handle->read());
  ASSERT_TRUE(handle->environment());
  kill(child.pid(), SIGKILL);
  child.wait();
  platform::setLastError(0);
  EXPECT_FALSE(handle->read());
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
  EXPECT_FALSE(handle->environment());
  EXPECT_FALSE(platform::startProcessInAccountOf(*handle, {"/bin/true"}, ""));
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
}

// The creation time the caller found tells the process it meant from a later one with its id.
TEST_F(ProcessTest, AStartInAccountOfAProcessWithAnotherCreationTimeIsRefused) {
  auto self = platform::readProcess(getpid());
  ASSERT_TRUE(self);
  platform::setLastError(0);
  EXPECT_FALSE(platform::startProcessInAccountOf(getpid(), {"/bin/true"}, "", self->creationTimeMs - 10));
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
  auto pid = platform::startProcessInAccountOf(getpid(), shell("touch started"), work.string(), self->creationTimeMs);
  ASSERT_TRUE(pid) << platform::lastError();
  EXPECT_TRUE(vanishes(*pid));
  EXPECT_TRUE(fs::exists(work / "started"));
}

// The program runs with the target's own environment and account, nothing of the caller's; what a
// service manager set for the target is left out too.
TEST_F(ProcessTest, TheProgramGetsTheTargetsEnvironmentNotTheCallers) {
  ScopedVariable callers("ZJQ_CALLERS_OWN", "of-the-caller");
  ScopedVariable callersPath("PATH", "/caller/bin");
  std::vector<std::string> targetEnvironment{"ZJQ_TARGETS_OWN=of-the-target", "DISPLAY=:5", "HOME=/elsewhere",
                                             "USER=someone", "NOTIFY_SOCKET=/run/notify", "LISTEN_FDS=3",
                                             "INVOCATION_ID=0123", "JOURNAL_STREAM=8:9"};
  std::vector<char*> envp;
  for (std::string& entry : targetEnvironment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {program, seconds, nullptr};
  pid_t target = 0;
  ASSERT_EQ(posix_spawn(&target, program, nullptr, nullptr, argv, envp.data()), 0);
  std::unique_ptr<pid_t, void (*)(pid_t*)> ended(&target, [](pid_t* pid) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
  });

  auto pid = platform::startProcessInAccountOf(target, shell("/usr/bin/env > r.tmp; mv r.tmp record"), work.string());
  ASSERT_TRUE(pid) << platform::lastError();
  auto record = awaitRecord(work / "record");
  ASSERT_TRUE(record);
  std::vector<std::string> environment;
  for (const std::string& line : *record)
    if (!line.starts_with("PWD=")) environment.push_back(line);  // the shell's own
  std::sort(environment.begin(), environment.end());
  passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  std::string name = account->pw_name;
  EXPECT_EQ(environment, (std::vector<std::string>{"DISPLAY=:5", "HOME=" + std::string(account->pw_dir),
                                                   "LOGNAME=" + name, "PATH=/usr/local/bin:/usr/bin:/bin",
                                                   "SHELL=" + std::string(account->pw_shell), "USER=" + name,
                                                   "ZJQ_TARGETS_OWN=of-the-target"}));
}

// A start whose new process never reaches its program (held here by a tracer that never lets it
// run) must fail at the report deadline, not hang the caller.
TEST_F(ProcessTest, AStartThatNeverReachesItsProgramFailsAtTheReportDeadline) {
  sandbox.writeSettings("process.startReportTimeoutMs = 500\n");
  pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(100);
    raise(SIGSTOP);
    auto start = std::chrono::steady_clock::now();
    auto pid = platform::startProcessInAccountOf(getpid(), {"/bin/true"}, "");
    auto took = std::chrono::steady_clock::now() - start;
    if (pid) _exit(101);
    if (platform::lastError() != platform::kErrorServiceRequestTimeout) _exit(102);
    _exit(took >= 500ms && took < 5s ? 0 : 103);
  }
  int status = 0;
  ASSERT_EQ(waitpid(caller, &status, 0), caller);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 100) GTEST_SKIP() << "ptrace is not allowed here";
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, caller, nullptr, PTRACE_O_TRACEFORK | PTRACE_O_EXITKILL), 0);
  ASSERT_EQ(ptrace(PTRACE_CONT, caller, nullptr, 0), 0);
  // Passes the caller's stops on, keeps its new child stopped, and takes the child's end.
  pid_t held = -1;
  std::optional<int> callerExit;
  for (auto until = std::chrono::steady_clock::now() + 20s; !callerExit;) {
    if (std::chrono::steady_clock::now() > until) {
      kill(caller, SIGKILL);
      if (held > 0) kill(held, SIGKILL);
      break;
    }
    if (held > 0) waitpid(held, nullptr, WNOHANG | __WALL);
    if (waitpid(caller, &status, WNOHANG | __WALL) != caller) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      callerExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      continue;
    }
    int deliver = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_FORK << 8))) {
      unsigned long child = 0;
      ptrace(PTRACE_GETEVENTMSG, caller, nullptr, &child);
      held = static_cast<pid_t>(child);
      deliver = 0;
    }
    ptrace(PTRACE_CONT, caller, nullptr, deliver);
  }
  waitpid(caller, nullptr, __WALL);
  ASSERT_TRUE(callerExit) << "the start hung";
  EXPECT_EQ(*callerExit, 0);
  EXPECT_GT(held, 0);
}

// A process of `nobody` with a session of its own: the product the launcher is started beside.
class NobodySessionTest : public ProcessTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "starting in another account needs root";
    fs::permissions(sandbox.root(), fs::perms(0755));
    fs::permissions(work, fs::perms(0777));
    product = std::make_unique<zjqtest::ForkedChild>([] {
      setenv("DISPLAY", ":77", 1);
      setenv("XAUTHORITY", "/tmp/xauth-of-nobody", 1);
      unsetenv("WAYLAND_DISPLAY");
      return zjqtest::sleepAsNobody();
    });
    ASSERT_TRUE(zjqtest::awaitNobodySleeper(product->pid())) << "the product process did not start";
  }

  std::unique_ptr<zjqtest::ForkedChild> product;
};

TEST_F(NobodySessionTest, LauncherRunsAsTheProductsAccountWithItsSession) {
  ScopedVariable display("DISPLAY", ":0");
  ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-of-root");
  ScopedVariable home("HOME", "/root");
  auto pid = platform::startProcessInAccountOf(
      product->pid(),
      shell("{ id -u; id -g; id -G; printf '%s\\n' \"$HOME\" \"$USER\" \"$LOGNAME\" \"$SHELL\" \"$DISPLAY\""
            " \"${WAYLAND_DISPLAY-unset}\" \"$XAUTHORITY\"; pwd; } > r.tmp; mv r.tmp record"),
      work.string());
  ASSERT_TRUE(pid) << platform::lastError();
  auto record = awaitRecord(work / "record");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (std::vector<std::string>{"65534", "65534", "65534", "/nonexistent", "nobody", "nobody",
                                               "/usr/sbin/nologin", ":77", "unset", "/tmp/xauth-of-nobody",
                                               fs::canonical(work).string()}));
  EXPECT_TRUE(vanishes(*pid));
}

// The program gets exactly the target's supplementary groups, none of the caller's.
TEST_F(NobodySessionTest, SupplementaryGroupsAreExactlyTheTargets) {
  zjqtest::ForkedChild grouped([] {
    return zjqtest::becomeNobody({4242, 4343}) ? zjqtest::sleepForAMinute() : 1;
  });
  ASSERT_TRUE(zjqtest::awaitNobodySleeper(grouped.pid())) << "the grouped process did not start";
  auto pid = platform::startProcessInAccountOf(
      grouped.pid(), shell("{ grep '^Groups:' /proc/self/status; id -g; } > r.tmp; mv r.tmp record"),
      work.string());
  ASSERT_TRUE(pid) << platform::lastError();
  auto record = awaitRecord(work / "record");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (std::vector<std::string>{"Groups:\t4242 4343 ", "65534"}));
}

TEST_F(NobodySessionTest, WorkingFolderIsEnteredAsThatAccount) {
  fs::path rootOnly = sandbox.root() / "root-only";
  fs::create_directories(rootOnly);
  fs::permissions(rootOnly, fs::perms(0700));
  platform::setLastError(0);
  EXPECT_FALSE(platform::startProcessInAccountOf(product->pid(), {"/bin/true"}, rootOnly.string()));
  EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied);
}

}  // namespace
