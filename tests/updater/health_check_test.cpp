#include "updater/client_health_util.h"

#include "platform/files/folders.h"
#include "runtime/file_version.h"
#include "runtime/logging_service.h"
#include "runtime/plx_log.h"
#include "runtime/plx_object.h"
#include "testpeers/client/standin_record.h"
#include "tests/support/client_folder.h"
#include "tests/support/file_log_service.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zjqtest::ClientFolderTemplate;

constexpr const char* kComponent = "ZarvoJQClientHealthUtil";
constexpr const char* kLauncher = "Zarvo Solvane Launcher.exe";

// A sandbox holding a copy of the complete signed client folder, and a log that catches the check's lines.
class HealthCheckTest : public ::testing::Test {
 protected:
  // Made before any test's sandbox exists, so it lives outside them.
  static void SetUpTestSuite() { ClientFolderTemplate::instance(); }

  void SetUp() override {
    const ClientFolderTemplate& source = ClientFolderTemplate::instance();
    ASSERT_TRUE(source.ready()) << source.failure();
    sandbox_.writeSettings(source.trustSettings());
    folder_ = ZarvoJQClientHealthUtil::getClientFolder();
    source.copyTo(folder_);

    logPath_ = sandbox_.temp() + "/health.log";
    service_ = zjqtest::fileLogService("HealthCheckTest", logPath_);
    ASSERT_NE(service_, nullptr);
    ZarvoJQClientHealthUtil::setLoggingService(service_);
  }

  void TearDown() override {
    ZarvoJQClientHealthUtil::setLoggingService(nullptr);
    plxRelease(service_);
  }

  // The messages the health check has logged so far, in order.
  std::vector<std::string> healthMessages() const {
    std::ifstream in(logPath_, std::ios::binary);
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      size_t component = line.find(kComponent);
      if (component == std::string::npos) continue;
      size_t separator = line.rfind(" | ");
      messages.push_back(separator == std::string::npos ? line : line.substr(separator + 3));
    }
    return messages;
  }

  void remove(const std::string& name) const {
    ASSERT_TRUE(fs::exists(fs::path(folder_) / name)) << name;
    fs::remove_all(fs::path(folder_) / name);
  }

  // Puts an unsigned copy of the same program in place of `name`.
  void replaceWithUnsignedCopy(const std::string& name) const {
    fs::copy_file(ClientFolderTemplate::instance().unsignedCopyOf(name), fs::path(folder_) / name,
                  fs::copy_options::overwrite_existing);
  }

  zjqtest::Sandbox sandbox_;
  std::string folder_;
  std::string logPath_;
  _PLXLoggingService* service_ = nullptr;
};

TEST_F(HealthCheckTest, ClientFolderIsUnderCommonFilesAndIsNeverCreated) {
  fs::remove_all(folder_);
  fs::remove_all(platform::folderPath(platform::Folder::CommonFiles));
  EXPECT_EQ(ZarvoJQClientHealthUtil::getClientFolder(),
            platform::folderPath(platform::Folder::CommonFiles) + "/Zarvo/ZarvoJQClient");
  EXPECT_TRUE(fs::is_directory(platform::folderPath(platform::Folder::CommonFiles)));
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(ZarvoJQClientHealthUtil::checkClient());
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(HealthCheckTest, CompleteSignedFolderPassesEverySet) {
  EXPECT_TRUE(ZarvoJQClientHealthUtil::checkClient());
  EXPECT_TRUE(ZarvoJQClientHealthUtil::checkClientWithLauncher());
  EXPECT_TRUE(ZarvoJQClientHealthUtil::checkForUpdateData());
  EXPECT_TRUE(ZarvoJQClientHealthUtil::checkCEFFiles(folder_));
  EXPECT_EQ(healthMessages(), std::vector<std::string>{});
}

enum class CheckSet { Client, ClientWithLauncher, UpdateData };

bool runSet(CheckSet set) {
  switch (set) {
    case CheckSet::Client:
      return ZarvoJQClientHealthUtil::checkClient();
    case CheckSet::ClientWithLauncher:
      return ZarvoJQClientHealthUtil::checkClientWithLauncher();
    case CheckSet::UpdateData:
      return ZarvoJQClientHealthUtil::checkForUpdateData();
  }
  return true;
}

struct MissingFileCase {
  const char* label;
  CheckSet set;
  std::vector<std::string> removed;  // the first is the file under test; later ones lie past the stop point
  std::vector<std::string> messages;
};

void PrintTo(const MissingFileCase& c, std::ostream* out) { *out << c.label; }

class HealthCheckMissingFileTest : public HealthCheckTest,
                                   public ::testing::WithParamInterface<MissingFileCase> {};

TEST_P(HealthCheckMissingFileTest, FailsWithItsMessageAndStops) {
  const MissingFileCase& c = GetParam();
  for (const std::string& name : c.removed) remove(name);
  EXPECT_FALSE(runSet(c.set));
  EXPECT_EQ(healthMessages(), c.messages);
}

const std::vector<std::string> kCefFiles = {"libcef.dll",
                                            "cef.pak",
                                            "cef_100_percent.pak",
                                            "cef_200_percent.pak",
                                            "d3dcompiler_47.dll",
                                            "devtools_resources.pak",
                                            "icudtl.dat",
                                            "libEGL.dll",
                                            "libGLESv2.dll",
                                            "Zarvo Solvane Helper.exe",
                                            "pdf.dll"};

std::vector<std::string> withAll(std::vector<std::string> names, const std::vector<std::string>& more) {
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    OneMissingFilePerSet, HealthCheckMissingFileTest,
    ::testing::Values(
        MissingFileCase{"ClientLibcef",
                        CheckSet::Client,
                        {"libcef.dll", "BrakkenMessage5.dll"},
                        {"libcef.dll is missing"}},
        MissingFileCase{"ClientCefPak",
                        CheckSet::Client,
                        {"cef_100_percent.pak", "x64/jqsqlitewrapper.dll"},
                        {"cef100percent.pak is missing"}},
        MissingFileCase{"ClientHelper",
                        CheckSet::Client,
                        {"Zarvo Solvane Helper.exe"},
                        {"Zarvo Solvane Helper.exe is missing"}},
        MissingFileCase{"ClientGles", CheckSet::Client, {"libGLESv2.dll"}, {"libglev2.dll is missing"}},
        MissingFileCase{"ClientLastLocale",
                        CheckSet::Client,
                        {"locales/zh-TW.pak", "BrakkenControl.dll"},
                        {"One or more locale files are missing"}},
        MissingFileCase{"ClientUpperCaseLocale",
                        CheckSet::Client,
                        {"locales/pt-BR.pak"},
                        {"One or more locale files are missing"}},
        MissingFileCase{"ClientLocaleFolder",
                        CheckSet::Client,
                        {"locales", "BrakkenControl.dll"},
                        {"One or more locale files are missing"}},
        MissingFileCase{"ClientEveryCefFileAndLocales",
                        CheckSet::Client,
                        withAll(kCefFiles, {"locales/en-US.pak"}),
                        {"libcef.dll is missing", "cef.pak is missing", "cef100percent.pak is missing",
                         "cef200percent.pak is missing", "d3dcompiler47.dll is missing",
                         "devtoolresource.pak is missing", "icudtl.dat is missing", "libegl.dll is missing",
                         "libglev2.dll is missing", "Zarvo Solvane Helper.exe is missing",
                         "pdf.dll is missing", "One or more locale files are missing"}},
        MissingFileCase{"ClientBothMessagingLibraries",
                        CheckSet::Client,
                        {"BrakkenMessage5.dll", "BrakkenControl.dll", "win32/jqsqlitewrapper.dll"},
                        {"BrakkenMessage5 library is missing", "BrakkenControl lib is missing"}},
        MissingFileCase{"ClientSqliteX64",
                        CheckSet::Client,
                        {"x64/jqsqlitewrapper.dll"},
                        {"jqsqlitewrapperdll is missing"}},
        MissingFileCase{"ClientSqliteWin32",
                        CheckSet::Client,
                        {"win32/jqsqlitewrapper.dll"},
                        {"jqsqlitewrapperdll is missing"}},
        MissingFileCase{"ClientSqliteBoth",
                        CheckSet::Client,
                        {"win32/jqsqlitewrapper.dll", "x64/jqsqlitewrapper.dll"},
                        {"jqsqlitewrapperdll is missing"}},
        MissingFileCase{"LauncherSetLauncher",
                        CheckSet::ClientWithLauncher,
                        {kLauncher},
                        {"jqclientlauncherapp is missing from the ZarvoJQClient folder"}},
        MissingFileCase{"LauncherSetStopsBeforeLauncher",
                        CheckSet::ClientWithLauncher,
                        {"cef.pak", kLauncher},
                        {"cef.pak is missing"}},
        MissingFileCase{"LauncherSetSqlite",
                        CheckSet::ClientWithLauncher,
                        {"x64/jqsqlitewrapper.dll", kLauncher},
                        {"jqsqlitewrapperdll is missing"}},
        MissingFileCase{"UpdateDataMessaging",
                        CheckSet::UpdateData,
                        {"BrakkenControl.dll", "ZSWService.exe"},
                        {"BrakkenControl lib is missing"}},
        MissingFileCase{"UpdateDataSqlite",
                        CheckSet::UpdateData,
                        {"win32/jqsqlitewrapper.dll", "ZSWService.exe"},
                        {"jqsqlitewrapperdll is missing"}},
        MissingFileCase{"UpdateDataService",
                        CheckSet::UpdateData,
                        {"ZSWService.exe", "ZJQInvokerUtility.exe"},
                        {"ZSWService is missing or unsigned"}},
        MissingFileCase{"UpdateDataInvoker",
                        CheckSet::UpdateData,
                        {"ZJQInvokerUtility.exe", "QVPIM.dll"},
                        {"Invoker utility is missing or unsigned"}},
        MissingFileCase{"UpdateDataInstallerLibraries",
                        CheckSet::UpdateData,
                        {"QVPIM.dll", "QVUWP.dll", kLauncher},
                        {"QVPIM.dll is missing or unsigned", "QVUWP.dll is missing or unsigned"}},
        MissingFileCase{"UpdateDataQVHelper",
                        CheckSet::UpdateData,
                        {"QVHelper.exe"},
                        {"QVHelper.exe is missing or unsigned"}},
        MissingFileCase{"UpdateDataLauncher",
                        CheckSet::UpdateData,
                        {kLauncher},
                        {"jqclientlauncherapp is missing/unsigned from the ZarvoJQClient folder"}}),
    [](const ::testing::TestParamInfo<MissingFileCase>& info) { return std::string(info.param.label); });

TEST_F(HealthCheckTest, UpdateDataSetIgnoresTheBrowserFilesAndLocales) {
  remove("libcef.dll");
  remove("locales");
  EXPECT_TRUE(ZarvoJQClientHealthUtil::checkForUpdateData());
  EXPECT_EQ(healthMessages(), std::vector<std::string>{});
}

TEST_F(HealthCheckTest, UnsignedLauncherPassesUpdateDataButFailsTheLauncherSet) {
  replaceWithUnsignedCopy(kLauncher);
  EXPECT_TRUE(ZarvoJQClientHealthUtil::checkForUpdateData());
  EXPECT_TRUE(ZarvoJQClientHealthUtil::checkClient());
  EXPECT_EQ(healthMessages(), std::vector<std::string>{});
  EXPECT_FALSE(ZarvoJQClientHealthUtil::checkClientWithLauncher());
  EXPECT_EQ(healthMessages(), std::vector<std::string>{"jqclientlauncher app is not properly signed"});
}

TEST_F(HealthCheckTest, LauncherChangedAfterSigningIsNotProperlySigned) {
  {
    std::fstream launcher(fs::path(folder_) / kLauncher, std::ios::in | std::ios::out | std::ios::binary);
    launcher.seekp(64);
    launcher.put('\x5a');
  }
  EXPECT_FALSE(ZarvoJQClientHealthUtil::checkLauncherSigned(folder_));
  EXPECT_EQ(healthMessages(), std::vector<std::string>{"jqclientlauncher app is not properly signed"});
}

TEST_F(HealthCheckTest, UnsignedServiceProgramStopsTheUpdateDataSet) {
  replaceWithUnsignedCopy("ZSWService.exe");
  remove("ZJQInvokerUtility.exe");
  EXPECT_FALSE(ZarvoJQClientHealthUtil::checkForUpdateData());
  EXPECT_EQ(healthMessages(), std::vector<std::string>{"ZSWService is missing or unsigned"});
}

TEST_F(HealthCheckTest, UnsignedInvokerFailsItsCheck) {
  replaceWithUnsignedCopy("ZJQInvokerUtility.exe");
  EXPECT_FALSE(ZarvoJQClientHealthUtil::checkInvokerUtility(folder_));
  EXPECT_EQ(healthMessages(), std::vector<std::string>{"Invoker utility is missing or unsigned"});
}

TEST_F(HealthCheckTest, FolderWithARequiredNamePassesTheExistenceTest) {
  remove("libEGL.dll");
  fs::create_directory(fs::path(folder_) / "libEGL.dll");
  EXPECT_TRUE(ZarvoJQClientHealthUtil::checkClient());
  EXPECT_TRUE(ZarvoJQClientHealthUtil::fileExistsAndSigned(folder_, "libEGL.dll", false));
  EXPECT_FALSE(ZarvoJQClientHealthUtil::fileExistsAndSigned(folder_, "libEGL.dll", true));
}

TEST_F(HealthCheckTest, SingleFilePrimitiveChecksTheSignatureOnlyWhenAsked) {
  EXPECT_TRUE(ZarvoJQClientHealthUtil::fileExistsAndSigned(folder_, "QVHelper.exe", false));
  EXPECT_FALSE(ZarvoJQClientHealthUtil::fileExistsAndSigned(folder_, "QVHelper.exe", true))
      << "left unsigned";
  EXPECT_TRUE(ZarvoJQClientHealthUtil::fileExistsAndSigned(folder_, "ZSWService.exe", true));
  EXPECT_FALSE(ZarvoJQClientHealthUtil::fileExistsAndSigned(folder_, "NoSuchFile.dll", false));
  EXPECT_FALSE(ZarvoJQClientHealthUtil::fileExistsAndSigned(folder_, "\xff\xfe.dll", false));
  EXPECT_EQ(healthMessages(), std::vector<std::string>{}) << "the primitive writes no line of its own";
}

// The laid-out folder itself: the versions the updater reads, and a client that records its start.
using ClientFolderLayoutTest = HealthCheckTest;

TEST_F(ClientFolderLayoutTest, ProgramsCarryTheirVersions) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ZarvoJQClient.exe", ClientFolderTemplate::kClientVersion},
      {kLauncher, "6.4.0.40"},
      {"libcef.dll", "100.0.4896.75"},
      {"ZSWService.exe", "6.4.0.40"},
      {"ZJQInvokerUtility.exe", "6.4.0.40"}};
  for (const auto& [name, version] : expected) {
    std::string read;
    GetFileVersionString(folder_ + "/" + name, read);
    EXPECT_EQ(read, version) << name;
  }
}

TEST_F(ClientFolderLayoutTest, SignedClientRunsAndRecordsItsStart) {
  std::string input = sandbox_.temp() + "/zarvojq_input";
  std::ofstream(input, std::ios::binary) << "<JQInput>\n</JQInput>";
  std::string record = sandbox_.temp() + "/client.record";
  std::string client = folder_ + "/ZarvoJQClient.exe";
  std::vector<std::string> args = {client, "--xmlFilePath=" + input, "--workflowInitiator=Caller With Blanks",
                                   "--xmlFilePath2=" + sandbox_.temp() + "/missing"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string recordVariable = std::string(zjqstandin::kRecordVariable) + "=" + record;
  char* environment[] = {recordVariable.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, client.c_str(), &actions, nullptr, argv.data(), environment), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::vector<zjqstandin::Record> records = zjqstandin::readRecordFile(record);
  ASSERT_EQ(records.size(), 1u);
  const zjqstandin::Record& run = records.front();
  EXPECT_EQ(run.program, "ZarvoJQClient.exe");
  EXPECT_EQ(run.pid, pid);
  EXPECT_EQ(run.uid, static_cast<long>(getuid()));
  EXPECT_EQ(run.cwd, folder_);
  EXPECT_EQ(run.args, args);
  EXPECT_EQ(run.envValue(zjqstandin::kRecordVariable), record);
  ASSERT_EQ(run.inputs.size(), 2u);
  EXPECT_EQ(run.inputs[0].option, "--xmlFilePath");
  EXPECT_EQ(run.inputs[0].path, input);
  EXPECT_EQ(run.inputs[0].data, "<JQInput>\n</JQInput>");
  EXPECT_EQ(run.inputs[1].option, "--xmlFilePath2");
  EXPECT_EQ(run.inputs[1].data, std::nullopt);
  EXPECT_FALSE(run.inputs[1].error.empty());
}

}  // namespace
