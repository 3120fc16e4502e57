#include "updater/client_replace.h"
#include "updater/zip_wrapper.h"

#include "platform/base/win_error.h"
#include "platform/files/folders.h"
#include "runtime/plx_object.h"
#include "testpeers/client/standin_record.h"
#include "tests/support/file_log_service.h"
#include "tests/support/file_tree.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"
#include "tests/support/zip_archives.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zjqtest::fileBytes;
using zjqtest::treeOf;
using zjqtest::writeFile;

const std::string kBuild = ZJQ_BUILD_DIR;
const std::string kStandInClient = kBuild + "/testpeers/client/ZarvoJQClient.exe";
const std::string kStandInModule = kBuild + "/testpeers/client/standin-module.so";
const std::string kStampTool = kBuild + "/tools/stampversion/zjq-stampversion";
constexpr char kComponent[] = "ZarvoJQUpdaterCFU";

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The files and links of a tree with their modes, the unpack folder "temp" left out: what "the same
// client" means byte for byte.
std::map<std::string, mode_t> filesWithModes(const fs::path& folder) {
  std::map<std::string, mode_t> files;
  for (const std::string& entry : treeOf(folder)) {
    if (entry.ends_with("/") || entry.starts_with("temp/")) continue;
    std::size_t end = entry.find('=') != std::string::npos ? entry.find('=') : entry.find("->");
    files[entry] = modeOf(folder / entry.substr(0, end));
  }
  return files;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The replace with its two seams observed: the n-th move (counted from 1) or the moves a predicate
// picks fail with error 5, and the service removal is recorded instead of reaching the service manager.
class ObservedReplace : public ZarvoJQClientReplace {
 public:
  using ZarvoJQClientReplace::ZarvoJQClientReplace;

  int failingMove = 0;
  std::function<bool(const std::string& source)> failsFrom;
  std::vector<std::pair<std::string, std::string>> moves;
  std::vector<std::string> removedServices;

 protected:
  bool moveFile(const std::string& source, const std::string& destination) override {
    moves.emplace_back(source, destination);
    if (static_cast<int>(moves.size()) == failingMove || (failsFrom && failsFrom(source))) {
      platform::setLastError(platform::kErrorAccessDenied);
      return false;
    }
    return ZarvoJQClientReplace::moveFile(source, destination);
  }
  void stopAndDeleteService(const std::string& serviceName) override { removedServices.push_back(serviceName); }
};

class ClientReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useClientFolder(platform::folderPath(platform::Folder::CommonFiles) + "/Zarvo/ZarvoJQClient");
    logPath_ = sandbox_.temp() + "/replace.log";
    service_ = zjqtest::fileLogService("ClientReplaceTest", logPath_);
    ASSERT_NE(nullptr, service_);
  }
  void TearDown() override { plxRelease(service_); }

  void useClientFolder(const std::string& folder) {
    client_ = folder;
    temp_ = client_ + "/temp";
    fs::create_directories(temp_);
  }

  // An installed client with files to replace and one the package leaves alone.
  void installOldClient() {
    writeFile(client_ + "/ZarvoJQClient.exe", "old client", 0755);
    writeFile(client_ + "/data.txt", "old data", 0640);
    writeFile(client_ + "/locales/en-US.pak", "old locale");
    writeFile(client_ + "/kept.txt", "kept");
  }

  // An unpacked package, as a package made on Windows leaves it: every file 0644.
  void unpackNewClient() {
    writeFile(temp_ + "/ZarvoJQClient.exe", "new client");
    writeFile(temp_ + "/data.txt", "new data");
    writeFile(temp_ + "/locales/en-US.pak", "new locale");
    writeFile(temp_ + "/Zarvo Solvane Launcher.exe", "new launcher");
    writeFile(temp_ + "/added/deeper/added.txt", "added");
    writeFile(temp_ + "/ZSWService.exe", "service program");
  }

  // A program file carrying `version` in its version note.
  void stampedProgram(const std::string& path, const std::string& version) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(kStandInModule, path, fs::copy_options::overwrite_existing);
    std::string output = sandbox_.temp() + "/stamp.out";
    zjqtest::ProgramRun stamp(kStampTool, {path, version}, output);
    ASSERT_TRUE(stamp.started());
    ASSERT_EQ(std::optional<int>(0), stamp.waitForExit(std::chrono::minutes(1))) << fileBytes(output);
  }

  std::vector<std::string> messages() const {
    return zjqtest::messagesOf(zjqtest::readLogLines(logPath_), kComponent);
  }
  bool logged(const std::string& message) const {
    std::vector<std::string> all = messages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }

  zjqtest::Sandbox sandbox_;
  std::string client_;
  std::string temp_;
  std::string logPath_;
  _PLXLoggingService* service_ = nullptr;
};

TEST_F(ClientReplaceTest, OneReplacedFileWritesTheMoveLines) {
  writeFile(client_ + "/a.txt", "old");
  writeFile(temp_ + "/a.txt", "new");
  ObservedReplace replace(client_, service_);
  ASSERT_TRUE(replace.moveClientFilesWithBackup(temp_));
  EXPECT_EQ((std::vector<std::string>{
                "Old Path =" + temp_,
                "Backup dir =" + client_ + "/backup",
                "Old Path File =" + temp_ + "/a.txt",
                "File =/a.txt",
                "Dest Does not exists " + client_ + "/backup",
                "Created " + client_ + "/backup",
                "File Copy Succeeded Src = " + client_ + "/a.txt, Dst = " + client_ + "/backup/a.txt ",
                "File Copy Succeeded Src = " + temp_ + "/a.txt, Dst = " + client_ + "/a.txt ",
            }),
            messages());
  for (const zjqtest::LogLine& line : zjqtest::linesOf(zjqtest::readLogLines(logPath_), kComponent))
    EXPECT_EQ("[INFO]", line.level) << line.message;
  EXPECT_EQ((std::set<std::string>{"a.txt=new", "temp/"}), treeOf(client_));
}

TEST_F(ClientReplaceTest, APackageReplacesTheClientAndKeepsItsProgramsExecutable) {
  installOldClient();
  writeFile(client_ + "/ZSWService.exe", "installed service", 0755);
  unpackNewClient();
  ObservedReplace replace(client_, service_);
  ASSERT_TRUE(replace.moveClientFilesWithBackup(temp_));

  EXPECT_EQ((std::map<std::string, mode_t>{
                {"ZarvoJQClient.exe=new client", 0755},       // the installed file's mode
                {"data.txt=new data", 0640},                  // the installed file's mode
                {"locales/en-US.pak=new locale", 0644},
                {"Zarvo Solvane Launcher.exe=new launcher", 0755},  // a program the package brings new
                {"added/deeper/added.txt=added", 0644},
                {"kept.txt=kept", 0644},
                {"ZSWService.exe=installed service", 0755},  // never replaced from a package
            }),
            filesWithModes(client_));
  EXPECT_EQ((std::set<std::string>{"ZSWService.exe=service program", "added/", "added/deeper/", "locales/"}),
            treeOf(temp_))
      << "the unpack folder keeps the skipped program and its emptied folders";
  EXPECT_FALSE(fs::exists(client_ + "/backup"));
  EXPECT_TRUE(replace.removedServices.empty());
  EXPECT_TRUE(logged("Skipping Path File =" + temp_ + "/ZSWService.exe"));
  EXPECT_TRUE(logged("Dest Does not exists " + client_ + "/added/deeper"));
  EXPECT_TRUE(logged("Created " + client_ + "/added"));
  EXPECT_TRUE(logged("Created " + client_ + "/added/deeper"));
}

TEST_F(ClientReplaceTest, AFailedMoveBringsTheOldClientBackExactly) {
  installOldClient();
  const std::map<std::string, mode_t> oldClient = filesWithModes(client_);
  unpackNewClient();
  stampedProgram(temp_ + "/ZSKService.exe", "5.0.0.0");
  const std::string integrityService = fileBytes(temp_ + "/ZSKService.exe");

  // Five files move, the three that replace installed ones after their backup: eight moves, whose
  // order is the walk's. The first, some in the middle and the last fail in turn.
  for (int failing : {1, 2, 4, 5, 8}) {
    SCOPED_TRACE("move " + std::to_string(failing) + " fails");
    ObservedReplace replace(client_, service_);
    replace.failingMove = failing;
    EXPECT_FALSE(replace.moveClientFilesWithBackup(temp_));
    ASSERT_GE(replace.moves.size(), static_cast<std::size_t>(failing));
    for (std::size_t i = static_cast<std::size_t>(failing); i < replace.moves.size(); ++i)
      EXPECT_TRUE(replace.moves[i].first.starts_with(client_ + "/backup/")) << "only restores after the failure";
    EXPECT_EQ(oldClient, filesWithModes(client_));
    EXPECT_EQ((std::set<std::string>{"ZSKService.exe=" + integrityService}), treeOf(temp_));
    EXPECT_FALSE(fs::exists(client_ + "/backup"));
    EXPECT_TRUE(replace.removedServices.empty()) << "version 5 leaves the services alone";
    EXPECT_TRUE(logged("File Copy From " + replace.moves[failing - 1].first + " to " +
                       replace.moves[failing - 1].second + " Failed Error = 5"));

    fs::remove_all(temp_);
    fs::create_directories(temp_);
    unpackNewClient();
    stampedProgram(temp_ + "/ZSKService.exe", "5.0.0.0");
  }
}

TEST_F(ClientReplaceTest, AnOldIntegrityServiceRemovesTheMonitorServiceAndItsStaleCopy) {
  struct Case {
    const char* what;
    std::optional<std::string> version;  // none: a file without a version
    bool removes;
  };
  const Case cases[] = {
      {"version 4", "4.9.0.7", true},
      {"version 5", "5.0.0.0", false},
      {"version 6", "6.1.0.0", false},
      {"no version", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(client_ + "/ZSWService.exe", "stale copy", 0755);
    writeFile(temp_ + "/ZSWService.exe", "packaged service");
    if (c.version)
      stampedProgram(temp_ + "/ZSKService.exe", *c.version);
    else
      writeFile(temp_ + "/ZSKService.exe", "no version note");
    writeFile(temp_ + "/a.txt", "a");

    ObservedReplace replace(client_, service_);
    EXPECT_TRUE(replace.moveClientFilesWithBackup(temp_));
    EXPECT_EQ(c.removes ? std::vector<std::string>{"ZSWService"} : std::vector<std::string>{},
              replace.removedServices);
    EXPECT_EQ(!c.removes, fs::exists(client_ + "/ZSWService.exe"));
    EXPECT_FALSE(fs::exists(client_ + "/ZSKService.exe"));
    EXPECT_EQ("a", fileBytes(client_ + "/a.txt"));
    EXPECT_TRUE(logged("Skipping Path File =" + temp_ + "/ZSKService.exe"));
    fs::remove_all(temp_);
  }
}

TEST_F(ClientReplaceTest, AnInstallRootNamedTempOrBackupIsNoSeparator) {
  useClientFolder((sandbox_.root() / "srv" / "backup" / "temp_x" / "client").string());
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the new file's move fails" : "every move succeeds");
    fs::remove_all(client_);
    writeFile(client_ + "/a.txt", "old a");
    writeFile(client_ + "/sub/temp/b.txt", "old b");
    writeFile(temp_ + "/a.txt", "new a");
    writeFile(temp_ + "/sub/temp/b.txt", "new b");
    writeFile(temp_ + "/temp_data/c.txt", "new c");

    ObservedReplace replace(client_, service_);
    replace.failsFrom = [&](const std::string& source) { return fails && source == temp_ + "/temp_data/c.txt"; };
    EXPECT_EQ(!fails, replace.moveClientFilesWithBackup(temp_));
    std::set<std::string> files;
    for (const auto& [file, mode] : filesWithModes(client_)) files.insert(file);
    if (fails)
      EXPECT_EQ((std::set<std::string>{"a.txt=old a", "sub/temp/b.txt=old b"}), files);
    else
      EXPECT_EQ((std::set<std::string>{"a.txt=new a", "sub/temp/b.txt=new b", "temp_data/c.txt=new c"}), files);
    EXPECT_TRUE(logged("File =/sub/temp/b.txt"));
    EXPECT_FALSE(fs::exists(client_ + "/backup"));
    EXPECT_EQ(std::set<std::string>{"client"}, namesIn(sandbox_.root() / "srv" / "backup" / "temp_x"));
    EXPECT_EQ(std::set<std::string>{"temp_x"}, namesIn(sandbox_.root() / "srv" / "backup"));
    fs::remove_all(temp_);
  }
}

TEST_F(ClientReplaceTest, AMissingUnpackFolderMovesNothingAndClearsAnOldBackup) {
  installOldClient();
  const std::map<std::string, mode_t> oldClient = filesWithModes(client_);
  fs::remove_all(temp_);
  writeFile(client_ + "/backup/left/over.txt", "left over");
  ObservedReplace replace(client_, service_);
  EXPECT_TRUE(replace.moveClientFilesWithBackup(temp_));
  EXPECT_TRUE(replace.moves.empty());
  EXPECT_FALSE(fs::exists(client_ + "/backup"));
  EXPECT_EQ(oldClient, filesWithModes(client_));
}

TEST_F(ClientReplaceTest, AnUnpackFolderOutsideTheClientFolderTouchesNothing) {
  fs::path elsewhere = sandbox_.root() / "elsewhere";
  writeFile(elsewhere / "temp" / "a.txt", "a");
  writeFile(elsewhere / "backup" / "b.txt", "b");
  writeFile(elsewhere / "a.txt", "installed elsewhere");
  ObservedReplace replace(client_, service_);
  for (const std::string& folder : {(elsewhere / "temp").string(), client_, client_ + "/../elsewhere/temp"}) {
    EXPECT_FALSE(replace.moveClientFilesWithBackup(folder)) << folder;
  }
  EXPECT_TRUE(replace.moves.empty());
  EXPECT_EQ((std::set<std::string>{"a.txt=installed elsewhere", "backup/", "backup/b.txt=b", "temp/", "temp/a.txt=a"}),
            treeOf(elsewhere));
}

TEST_F(ClientReplaceTest, ASubfolderThatIsALinkOrOpenToOthersIsNeverUsed) {
  fs::path outside = sandbox_.root() / "outside";
  writeFile(outside / "en-US.pak", "outside locale");
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link to outside" : "a folder every account may write");
    fs::remove_all(client_);
    useClientFolder(client_);
    installOldClient();
    if (link) {
      fs::remove_all(client_ + "/locales");
      fs::create_directory_symlink(outside, client_ + "/locales");
    } else {
      fs::permissions(client_ + "/locales", fs::perms(0777));
    }
    const std::map<std::string, mode_t> oldClient = filesWithModes(client_);
    unpackNewClient();

    ObservedReplace replace(client_, service_);
    EXPECT_FALSE(replace.moveClientFilesWithBackup(temp_));
    EXPECT_EQ((std::set<std::string>{"en-US.pak=outside locale"}), treeOf(outside));
    EXPECT_EQ(oldClient, filesWithModes(client_));
  }
}

TEST_F(ClientReplaceTest, ThePackagedClientStartsAfterAnUnpackAndReplace) {
  writeFile(client_ + "/ZarvoJQClient.exe", "old client", 0755);
  std::string package = (sandbox_.root() / "ZarvoJQClient.zip").string();
  ASSERT_TRUE(zjqtest::writeCraftedArchive(package, {{"ZarvoJQClient.exe", fileBytes(kStandInClient)},
                                                     {"Zarvo Solvane Launcher.exe", fileBytes(kStandInClient)},
                                                     {"locales/en-US.pak", "locale"}}));
  ASSERT_TRUE(ZarvoJQZipWrapper::unzipFile(package, temp_));
  EXPECT_EQ(0644u, modeOf(temp_ + "/ZarvoJQClient.exe")) << "a package made on Windows carries no modes";
  ObservedReplace replace(client_, service_);
  ASSERT_TRUE(replace.moveClientFilesWithBackup(temp_));
  EXPECT_EQ(0755u, modeOf(client_ + "/ZarvoJQClient.exe"));
  EXPECT_EQ(0755u, modeOf(client_ + "/Zarvo Solvane Launcher.exe"));
  EXPECT_EQ(0644u, modeOf(client_ + "/locales/en-US.pak"));

  std::string record = sandbox_.temp() + "/client.record";
  setenv(zjqstandin::kRecordVariable, record.c_str(), 1);
  std::string output = sandbox_.temp() + "/client.out";
  zjqtest::ProgramRun run(client_ + "/ZarvoJQClient.exe", {"--started-by-test"}, output, client_);
  unsetenv(zjqstandin::kRecordVariable);
  ASSERT_TRUE(run.started());
  ASSERT_EQ(std::optional<int>(0), run.waitForExit(std::chrono::minutes(1))) << fileBytes(output);
  std::vector<zjqstandin::Record> records = zjqstandin::readRecordFile(record);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ((std::vector<std::string>{client_ + "/ZarvoJQClient.exe", "--started-by-test"}), records[0].args);
}

}  // namespace
