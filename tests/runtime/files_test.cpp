#include "runtime/vosk_files.h"

#include "platform/files/folders.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(DirectoryOfPath, DropsTheFileNameAndTrailingSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/Zarvo/ZarvoJQClient/client", "/opt/Zarvo/ZarvoJQClient"},
      {"/opt/Zarvo//client", "/opt/Zarvo"},
      {"relative/dir/", "relative/dir"},
      {"client", ""},
      {"/client", "/"},
      {"", "."},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(vosk::getDirectoryOfPath(path), folder) << path;
}

class FileHelpersTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return (sandbox_.root() / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  zjqtest::Sandbox sandbox_;
};

TEST_F(FileHelpersTest, ReadLineSplitsOnCrLfCrAndLf) {
  write("lines", "one\r\ntwo\rthree\n\nlast");
  vosk::UniqueFile stream = vosk::openFileShared(file("lines"), "rb");
  ASSERT_TRUE(stream);
  std::string line;
  for (const char* expected : {"one", "two", "three", "", "last"}) {
    EXPECT_EQ(vosk::readLine(stream.get(), line, 260), static_cast<long>(std::strlen(expected)));
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(vosk::readLine(stream.get(), line, 260), -1);
}

TEST_F(FileHelpersTest, ReadLineDropsTheRestOfALongLine) {
  write("long", "abcdefgh\rnext\r");
  vosk::UniqueFile stream = vosk::openFileShared(file("long"), "rb");
  std::string line;
  EXPECT_EQ(vosk::readLine(stream.get(), line, 4), 3);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(vosk::readLine(stream.get(), line, 4), 3);
  EXPECT_EQ(line, "nex");
  EXPECT_EQ(vosk::readLine(stream.get(), line, 4), -1);
}

TEST_F(FileHelpersTest, ReadFileContentsIsBinaryAndWhole) {
  const std::string bytes("a\0b\r\n\xff", 6);
  write("blob", bytes);
  write("empty", "");
  std::string out;
  EXPECT_EQ(vosk::readFileContents(out, file("blob")), 6);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(vosk::readFileContents(out, file("empty")), 0);
  EXPECT_EQ(vosk::readFileContents(out, file("missing")), -1);
  EXPECT_EQ(vosk::readFileContents(out, ""), -1);
}

TEST_F(FileHelpersTest, TempFilesAreNewPrivateAndOpen) {
  const std::string pattern = sandbox_.temp() + "/zarvojq_XXXXXX";
  std::optional<vosk::TempFile> first = vosk::createTempFile(pattern);
  std::optional<vosk::TempFile> second = vosk::createTempFile(pattern);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(first->path.size(), pattern.size());
  EXPECT_EQ(first->path.substr(0, pattern.size() - 6), pattern.substr(0, pattern.size() - 6));
  struct stat info {};
  ASSERT_EQ(stat(first->path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(std::fputs("<xml/>", first->stream.get()), 1);
  std::rewind(first->stream.get());
  char back[8] = {};
  EXPECT_EQ(std::fread(back, 1, 6, first->stream.get()), 6u);
  EXPECT_STREQ(back, "<xml/>");

  EXPECT_FALSE(vosk::createTempFile(sandbox_.temp() + "/zarvojq_XXXXX"));
  EXPECT_FALSE(vosk::createTempFile(file("no-such-folder") + "/x_XXXXXX"));
}

TEST_F(FileHelpersTest, FileAndFolderCallsReportErrno) {
  EXPECT_EQ(vosk::makeDirectory(file("made")), 0);
  EXPECT_TRUE(vosk::fileExists(file("made")));
  EXPECT_EQ(vosk::makeDirectory(file("made")), -1);
  EXPECT_EQ(errno, EEXIST);
  write("doomed", "x");
  EXPECT_EQ(vosk::deleteFile(file("doomed")), 0);
  EXPECT_FALSE(vosk::fileExists(file("doomed")));
  EXPECT_EQ(vosk::deleteFile(file("doomed")), -1);
  EXPECT_EQ(errno, ENOENT);
  write("bad", "x");
  EXPECT_EQ(vosk::deleteFile(file("bad") + "\xC3"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(vosk::makeDirectory(file("\xFF")), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(FileHelpersTest, FullPathIsAbsoluteAndNormal) {
  EXPECT_EQ(vosk::getFullPath("a/./b/../c"), (fs::current_path() / "a/c").string());
  EXPECT_EQ(vosk::getFullPath("/x/y/../z"), "/x/z");
  EXPECT_EQ(vosk::getFullPath(""), std::nullopt);
}

TEST_F(FileHelpersTest, KnownFoldersLieInTheSandboxAndAreCreated) {
  const std::string root = sandbox_.root().string();
  const std::pair<int, std::string> cases[] = {
      {vosk::kFolderCommonProgramFiles, root + "/opt"},
      {3, root + "/opt"},
      {vosk::kFolderCommonProgramFilesX86, root + "/opt"},
      {9, root + "/opt"},
      {vosk::kFolderProgramFiles, root + "/opt"},
      {vosk::kFolderProgramFilesX86, root + "/opt"},
      {vosk::kFolderCommonAppData, root + "/var/opt"},
  };
  for (const auto& [type, expected] : cases) {
    EXPECT_EQ(vosk::getKnownFolderPath(type), expected) << type;
    EXPECT_TRUE(fs::is_directory(expected));
  }
  for (int type : {vosk::kFolderLocalAppData, vosk::kFolderAppData}) {
    std::optional<std::string> folder = vosk::getKnownFolderPath(type);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->rfind(root + "/", 0), 0u) << *folder;
    EXPECT_TRUE(fs::is_directory(*folder));
  }
  EXPECT_EQ(vosk::getMakerFolderPath(vosk::kFolderCommonAppData), root + "/var/opt/Zarvo");
  EXPECT_TRUE(fs::is_directory(root + "/var/opt/Zarvo"));
  EXPECT_EQ(vosk::getTempDirectory(), sandbox_.temp());
}

TEST_F(FileHelpersTest, KnownFolderFailsWhenAFileIsInTheWay) {
  write("opt", "a file, not a folder");
  EXPECT_EQ(vosk::getKnownFolderPath(vosk::kFolderCommonProgramFiles), std::nullopt);
  EXPECT_EQ(vosk::getMakerFolderPath(vosk::kFolderCommonProgramFiles), std::nullopt);
}

class TempFolderTest : public FileHelpersTest {
 protected:
  std::string shared() const {
    return sandbox_.root().string() + "/tmp/zarvojq-" + std::to_string(geteuid());
  }
  std::string inHome() const {
    return sandbox_.root().string() + getpwuid(geteuid())->pw_dir + "/.cache/zarvojq-tmp";
  }
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
};

TEST_F(TempFolderTest, TmpDirCountsOnlyWhenNobodyElseMayWriteIt) {
  struct Case {
    mode_t mode;
    bool used;
  } cases[] = {{0700, true}, {0755, true}, {0775, false}, {0757, false}, {01777, false}};
  for (const Case& c : cases) {
    std::string folder = file("env-" + std::to_string(c.mode));
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    setenv("TMPDIR", folder.c_str(), 1);
    EXPECT_EQ(platform::tempFolder(), c.used ? folder : shared()) << std::oct << c.mode;
  }
  fs::create_directory_symlink(file("env-700"), file("env-link"));
  setenv("TMPDIR", file("env-link").c_str(), 1);
  EXPECT_EQ(platform::tempFolder(), shared()) << "a link";
  EXPECT_EQ(modeOf(shared()), 0700u);

  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  std::string theirs = file("env-theirs");
  fs::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0700), 0);
  setenv("TMPDIR", theirs.c_str(), 1);
  EXPECT_EQ(platform::tempFolder(), shared()) << "another account's";
}

TEST_F(TempFolderTest, ASharedNameTakenByOthersGivesWayToOneInTheHome) {
  unsetenv("TMPDIR");
  ASSERT_EQ(platform::tempFolder(), shared());
  fs::remove(shared());
  fs::create_directory(file("elsewhere"));
  fs::create_directory_symlink(file("elsewhere"), shared());
  EXPECT_EQ(platform::tempFolder(), inHome()) << "a link";
  EXPECT_EQ(modeOf(inHome()), 0700u);

  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  fs::remove_all(inHome());
  fs::remove(shared());
  fs::create_directory(shared());
  ASSERT_EQ(chown(shared().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(shared().c_str(), 0755), 0);
  EXPECT_EQ(platform::tempFolder(), inHome()) << "another account's";
  EXPECT_EQ(modeOf(shared()), 0755u) << "theirs is left alone";
}

TEST(ModulePaths, ComeFromTheRunningProcess) {
  EXPECT_EQ(vosk::getModuleDirectory(), fs::canonical("/proc/self/exe").parent_path().string());
  std::optional<std::string> libc = vosk::getModulePathByName("libc.so.6");
  ASSERT_TRUE(libc);
  EXPECT_TRUE(libc->front() == '/' && fs::exists(*libc)) << *libc;
  EXPECT_EQ(vosk::getModulePathByName("libNotLoaded.so"), std::nullopt);
}

TEST(EnvironmentVariables, SetOrNot) {
  setenv("ZJQ_TEXT_TEST_VAR", "value", 1);
  std::string value;
  EXPECT_TRUE(vosk::getEnvVar("ZJQ_TEXT_TEST_VAR", value));
  EXPECT_EQ(value, "value");
  unsetenv("ZJQ_TEXT_TEST_VAR");
  EXPECT_FALSE(vosk::getEnvVar("ZJQ_TEXT_TEST_VAR", value));
}

}  // namespace
