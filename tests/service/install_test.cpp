// ZSWService -install / -remove against a unit folder in the sandbox, with the real systemctl
// working offline on the sandbox's root.
#include "service/command_line.h"
#include "tests/service/child_process.h"
#include "tests/service/systemctl_stand_in.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string expectedUnit(const std::string& execStartWord) {
  return "[Unit]\n"
         "Description=Zarvo Solvane Monitor Service\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" +
         execStartWord +
         "\n"
         "User=root\n"
         "PrivateTmp=yes\n"
         "KillMode=process\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

class ServiceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override { sandbox_.writeSettings("service.startOnInstall = 0\n"); }

  zjqtest::ProgramRun run(const std::string& argument, const std::string& program = builtProgram()) {
    return zjqtest::runProgram({program, argument});
  }
  static std::string builtProgram() {
    return fs::canonical(zjqtest::programInBuild("service/ZSWService")).string();
  }

  fs::path unitFile() const { return sandbox_.root() / "etc/systemd/system/ZSWService.service"; }
  fs::path enableLink() const {
    return sandbox_.root() / "etc/systemd/system/multi-user.target.wants/ZSWService.service";
  }
  std::string enabledState() {
    return zjqtest::runProgram(
               {"/bin/systemctl", "--root=" + sandbox_.root().string(), "is-enabled", "ZSWService.service"})
        .out;
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(ServiceInstallTest, InstallWritesTheUnitAndEnablesIt) {
  zjqtest::ProgramRun install = run("-install");
  EXPECT_EQ(install.exitCode, 0);
  EXPECT_EQ(install.out, "ZSWService is installed.\n");
  EXPECT_EQ(fileText(unitFile()), expectedUnit("\"" + builtProgram() + "\""));
  ASSERT_TRUE(fs::is_symlink(enableLink()));
  EXPECT_EQ(fs::read_symlink(enableLink()), "/etc/systemd/system/ZSWService.service");
  EXPECT_EQ(enabledState(), "enabled\n");
}

// Input files stay where the client read them; the rule -install writes makes systemd-tmpfiles take
// them away after a day.
TEST_F(ServiceInstallTest, InstallWritesARuleThatAgesTheInputFiles) {
  ASSERT_EQ(run("-install").out, "ZSWService is installed.\n");
  const fs::path rule = sandbox_.root() / "etc/tmpfiles.d/zarvojq-input.conf";
  const fs::path publicFolder = sandbox_.root() / "var/opt/zarvo/public/ZarvoJQ";
  const fs::path accountFolder = sandbox_.root() / "run/zarvojq-input/65534";
  EXPECT_EQ(fileText(rule), "# Written by ZSWService -install: input files the updater left for the client.\n"
                            "e \"" + publicFolder.string() + "\" - - - m:1d\n"
                            "e \"" + accountFolder.parent_path().string() + "/*\" - - - m:1d\n");
  EXPECT_EQ(fs::status(rule).permissions(), fs::perms(0644));

  if (!fs::exists("/usr/bin/systemd-tmpfiles")) GTEST_SKIP() << "systemd-tmpfiles is not installed";
  for (const fs::path& folder : {publicFolder, accountFolder}) {
    fs::create_directories(folder);
    std::ofstream(folder / "zarvojq_old") << "read two days ago";
    std::ofstream(folder / "zarvojq_new") << "just written";
    fs::last_write_time(folder / "zarvojq_old", fs::file_time_type::clock::now() - std::chrono::hours(48));
  }
  zjqtest::ProgramRun clean = zjqtest::runProgram({"/usr/bin/systemd-tmpfiles", "--clean", rule.string()});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  for (const fs::path& folder : {publicFolder, accountFolder}) {
    EXPECT_FALSE(fs::exists(folder / "zarvojq_old")) << folder;
    EXPECT_TRUE(fs::exists(folder / "zarvojq_new")) << folder;
  }
}

TEST_F(ServiceInstallTest, SystemdAcceptsTheWrittenUnit) {
  if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  ASSERT_EQ(run("-install").out, "ZSWService is installed.\n");
  zjqtest::ProgramRun verify =
      zjqtest::runProgram({"/usr/bin/systemd-analyze", "verify", unitFile().string()});
  EXPECT_EQ(verify.exitCode, 0);
  EXPECT_EQ(verify.err, "");
}

TEST_F(ServiceInstallTest, SecondInstallFailsWithServiceExistsAndChangesNothing) {
  ASSERT_EQ(run("/INSTALL").out, "ZSWService is installed.\n");
  std::ofstream(unitFile(), std::ios::app) << "# edited\n";
  std::string before = fileText(unitFile());

  zjqtest::ProgramRun second = run("-Install");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, "CreateService failed w/err 0x00000431\n");
  EXPECT_EQ(fileText(unitFile()), before);
}

TEST_F(ServiceInstallTest, RemoveDisablesAndDeletesAStoppedService) {
  ASSERT_EQ(run("-install").out, "ZSWService is installed.\n");
  zjqtest::ProgramRun remove = run("-remove");
  EXPECT_EQ(remove.exitCode, 0);
  EXPECT_EQ(remove.out, "ZSWService is removed.\n");  // not running: no stop messages
  EXPECT_FALSE(fs::exists(unitFile()));
  EXPECT_FALSE(fs::is_symlink(enableLink()));
  EXPECT_EQ(run("-install").out, "ZSWService is installed.\n");
}

TEST_F(ServiceInstallTest, RemoveOfAMissingServiceFailsWithNoSuchService) {
  zjqtest::ProgramRun remove = run("/Remove");
  EXPECT_EQ(remove.exitCode, 0);
  EXPECT_EQ(remove.out, "OpenService failed w/err 0x00000424\n");
}

TEST_F(ServiceInstallTest, OnlyTheFirstArgumentCounts) {
  ASSERT_EQ(run("-install").out, "ZSWService is installed.\n");
  zjqtest::ProgramRun run = zjqtest::runProgram({builtProgram(), "-remove", "-install"});
  EXPECT_EQ(run.out, "ZSWService is removed.\n");
  EXPECT_FALSE(fs::exists(unitFile()));
}

TEST_F(ServiceInstallTest, UnknownOptionsDoNothingAndPrintNothing) {
  for (const char* argument : {"-installx", "-", "/help", "/removex"}) {
    zjqtest::ProgramRun run = this->run(argument);
    EXPECT_EQ(run.exitCode, 0) << argument;
    EXPECT_EQ(run.out, "") << argument;
  }
  EXPECT_FALSE(fs::exists(unitFile()));
}

// A copy of the program (and the library it loads from its folder) in `folder`.
std::string copyProgramTo(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(zjqtest::programInBuild("service/ZSWService"), folder / "ZSWService");
  fs::copy_file(zjqtest::programInBuild("updater/libZarvoJQUpdater.so"), folder / "libZarvoJQUpdater.so");
  return (folder / "ZSWService").string();
}

TEST_F(ServiceInstallTest, RefusesAProgramOtherAccountsCanChange) {
  fs::path folder = sandbox_.root() / "shared bin";
  std::string program = copyProgramTo(folder);
  fs::permissions(folder, fs::perms::all);  // 0777

  zjqtest::ProgramRun refused = run("-install", program);
  EXPECT_EQ(refused.exitCode, 0);
  EXPECT_EQ(refused.out, folder.string() +
                             " can be changed by other accounts; the service would run it as root.\n"
                             "CreateService failed w/err 0x00000005\n");
  EXPECT_FALSE(fs::exists(unitFile()));

  fs::permissions(folder, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  fs::permissions(program, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(run("-install", program).out.find(program + " can be changed by other accounts"), 0u);
  EXPECT_FALSE(fs::exists(unitFile()));
}

TEST_F(ServiceInstallTest, ExecStartQuotesThePathInSystemdSyntax) {
  fs::path folder = sandbox_.root() / "odd \"dir\" 100%";
  std::string program = copyProgramTo(folder);
  ASSERT_EQ(run("-install", program).out, "ZSWService is installed.\n");
  std::string escaped = (sandbox_.root() / "odd \\\"dir\\\" 100%%").string() + "/ZSWService";
  EXPECT_NE(fileText(unitFile()).find("ExecStart=\"" + escaped + "\"\n"), std::string::npos)
      << fileText(unitFile());
}

// The start after the install is asked of a running manager only: on another root none runs.
TEST_F(ServiceInstallTest, StartOnInstallAsksOnlyTheRunningSystem) {
  zjqtest::SystemctlStandIn systemctl(sandbox_.root() / "standin");
  struct Case {
    std::string rootSetting;
    bool started;
  } cases[] = {{"", false}, {"service.systemctlRoot = " + sandbox_.root().string() + "\n", false},
               {"service.systemctlRoot = /\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rootSetting);
    fs::remove(unitFile());
    fs::remove(sandbox_.root() / "standin/calls");
    sandbox_.writeSettings("service.startOnInstall = 1\nservice.systemctl = " + systemctl.path() + "\n" +
                           c.rootSetting);
    EXPECT_EQ(run("-install").out, "ZSWService is installed.\n");
    std::vector<std::string> calls = systemctl.calls();
    bool started = std::find(calls.begin(), calls.end(), "start --no-block ZSWService.service") != calls.end();
    EXPECT_EQ(started, c.started);
  }
}

// Against a running manager (the stand-in): the stop is sent and followed second by second.
TEST_F(ServiceInstallTest, RemoveOfARunningServicePrintsADotPerSecondOfStopping) {
  zjqtest::SystemctlStandIn systemctl(sandbox_.root() / "standin");
  sandbox_.writeSettings(
      "service.startOnInstall = 0\nservice.systemctlRoot = /\nservice.removePollMs = 20\n"
      "service.systemctl = " +
      systemctl.path() + "\n");
  fs::create_directories(unitFile().parent_path());
  std::ofstream(unitFile()) << expectedUnit("\"/x\"");
  // before the stop, after it, then two more queries while stopping, then stopped
  systemctl.setStates({"active", "deactivating", "deactivating", "deactivating", "inactive"});

  zjqtest::ProgramRun remove = run("-remove");
  EXPECT_EQ(remove.out, "Stopping ZSWService...\nZSWService is stopped.\nZSWService is removed.\n");
  EXPECT_FALSE(fs::exists(unitFile()));
  std::vector<std::string> calls = systemctl.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "stop --no-block ZSWService.service"), calls.end());
  EXPECT_EQ(calls.back(), "daemon-reload");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "--quiet disable ZSWService.service"), calls.end());
}

TEST_F(ServiceInstallTest, RemoveOfAServiceThatDoesNotStopStillDeletesIt) {
  zjqtest::SystemctlStandIn systemctl(sandbox_.root() / "standin");
  sandbox_.writeSettings(
      "service.systemctlRoot = /\nservice.removePollMs = 20\n"
      "service.systemctl = " +
      systemctl.path() + "\n");
  fs::create_directories(unitFile().parent_path());
  std::ofstream(unitFile()) << expectedUnit("\"/x\"");
  systemctl.setStates({"active", "deactivating", "fail"});

  zjqtest::ProgramRun remove = run("-remove");
  EXPECT_EQ(remove.out, "Stopping ZSWService.\nZSWService failed to stop.\nZSWService is removed.\n");
}

TEST(ServiceCommandLineTest, FirstArgumentChoosesTheAction) {
  struct Case {
    std::vector<const char*> arguments;
    ServiceCommand expected;
  } cases[] = {
      {{}, ServiceCommand::RunDispatcher},
      {{"install"}, ServiceCommand::RunDispatcher},
      {{"-install"}, ServiceCommand::Install},
      {{"/INSTALL"}, ServiceCommand::Install},
      {{"-Install"}, ServiceCommand::Install},
      {{"-remove"}, ServiceCommand::Remove},
      {{"/ReMoVe", "-install"}, ServiceCommand::Remove},
      {{"-installx"}, ServiceCommand::Nothing},
      {{"-"}, ServiceCommand::Nothing},
      {{"/help"}, ServiceCommand::Nothing},
      {{"--install"}, ServiceCommand::Nothing},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("ZSWService")};
    for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    EXPECT_EQ(ParseServiceCommand(static_cast<int>(argv.size()) - 1, argv.data()), c.expected)
        << (c.arguments.empty() ? "(none)" : c.arguments[0]);
  }
}

}  // namespace
