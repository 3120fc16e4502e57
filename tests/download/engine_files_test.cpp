// The engine's file and number helpers: their answers, their Win32 errors and their log lines.
#include "download/engine_files.h"
#include "tests/download/engine_test_support.h"
#include "tests/download/small_disk.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using zjqtest::EngineTest;
using zjqtest::fileBytes;

constexpr std::uint32_t kUntouched = 0xDEAD;

class EngineFilesTest : public EngineTest {};

TEST_F(EngineFilesTest, FoldersAreCreatedWithTheirParentsAndExistingOnesPass) {
  std::uint32_t error = kUntouched;
  EXPECT_TRUE(createDirectory(at("a/b/c"), error));
  EXPECT_TRUE(fs::is_directory(at("a/b/c")));
  EXPECT_TRUE(createDirectory(at("a/b/c"), error)) << "an existing folder";
  writeFile("file", "x");
  EXPECT_TRUE(createDirectory(at("file"), error)) << "a file of that name answers true, as the shell call's 80";
  EXPECT_EQ(error, kUntouched);

  zjqtest::EngineLogTail log;
  EXPECT_FALSE(createDirectory(at("file/sub"), error));
  EXPECT_EQ(error, 3u);
  EXPECT_EQ(log.newMessages("[ERROR]"), std::vector<std::string>{"failed to create dir. Error - 3"});
}

TEST_F(EngineFilesTest, CreatingAFileEmptiesTheOneThereAndNamesAMissingFolder) {
  writeFile("out", "old bytes");
  std::uint32_t error = kUntouched;
  ASSERT_TRUE(createFileAt(at("out"), error));
  EXPECT_EQ(fileBytes(at("out")), "");
  EXPECT_EQ(error, kUntouched);

  zjqtest::EngineLogTail log;
  EXPECT_FALSE(createFileAt(at("missing/out"), error));
  EXPECT_EQ(error, 3u) << "a missing folder on the way, not a missing file";
  EXPECT_EQ(log.newMessages("[ERROR]"),
            std::vector<std::string>{"Failed to create a file at " + at("missing/out") + ". Error (3)"});

  writeFile("kept", "keep");
  fs::create_symlink(at("kept"), at("link"));
  EXPECT_FALSE(createFileAt(at("link"), error)) << "a link in place of the file is not followed";
  EXPECT_EQ(fileBytes(at("kept")), "keep");
}

TEST_F(EngineFilesTest, DeletingAMissingFileSucceedsAndAFolderIsRefused) {
  std::uint32_t error = kUntouched;
  EXPECT_TRUE(deleteFileAt(at("missing"), error));
  EXPECT_EQ(error, kUntouched);
  writeFile("file", "x");
  EXPECT_TRUE(deleteFileAt(at("file"), error));
  EXPECT_FALSE(fs::exists(at("file")));
  fs::create_directories(at("folder"));
  EXPECT_FALSE(deleteFileAt(at("folder"), error));
  EXPECT_EQ(error, 5u);
  EXPECT_TRUE(fs::is_directory(at("folder")));
}

TEST_F(EngineFilesTest, ResizingGrowsWithZerosAndShrinks) {
  writeFile("out", "abc");
  std::uint32_t error = kUntouched;
  ASSERT_TRUE(resizeFile(at("out"), error, 0x10000));
  EXPECT_EQ(fs::file_size(at("out")), 0x10000u);
  EXPECT_EQ(fileBytes(at("out")), "abc" + std::string(0x10000 - 3, '\0'));
  ASSERT_TRUE(resizeFile(at("out"), error, 2));
  EXPECT_EQ(fileBytes(at("out")), "ab");
  EXPECT_EQ(error, kUntouched);

  zjqtest::EngineLogTail log;
  EXPECT_FALSE(resizeFile(at("missing"), error, 10));
  EXPECT_EQ(error, 2u);
  EXPECT_EQ(log.newMessages("[ERROR]"),
            std::vector<std::string>{"Failed to open the file handle at " + at("missing") + ". Error (2)"});
}

TEST_F(EngineFilesTest, AFileTooLargeForTheDiskFailsWhenItIsSizedWithDiskFull) {
  fs::create_directories(at("disk"));
  std::string out = at("disk/out.vrmdownload");
  int result = zjqtest::runOnSmallDisk(at("disk"), [&] {
    std::uint32_t error = 0;
    if (!createFileAt(out, error)) return 10;
    if (resizeFile(out, error, 1 << 20)) return 11;  // 1 MiB on a 64 KiB disk
    if (error != 112) return 12;
    if (!resizeFile(out, error, 16 << 10)) return 13;  // what fits is reserved
    struct stat info {};
    if (stat(out.c_str(), &info) != 0 || info.st_blocks * 512 < (16 << 10)) return 14;
    return 0;
  });
  EXPECT_EQ(result, 0) << "10+: step that failed; " << zjqtest::kSmallDiskRefused << ": no small disk";
}

TEST(EngineNumbers, ParseIntFollowsTheAtoiRules) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"42", 42},     {"  \t\n17x", 17}, {"-8", -8}, {"+9", 9}, {"", 0},
               {"abc", 0},     {"- 5", 0},        {"8443", 8443}, {"007", 7}, {"2147483647", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(parseInt(c.text), c.value) << c.text;
}

TEST(EngineNumbers, ParseUInt64TakesOnlyDigitsAndWraps) {
  const struct {
    std::string digits;
    bool answer;
    std::uint64_t value;
  } cases[] = {
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", true, 0},  // wraps, as the accumulation does
      {"12a", false, 0},
      {" 12", false, 0},
      {"-1", false, 0},
      {"", true, 0},
      {"0", true, 0},
      {"5242880", true, 5242880},
  };
  for (const auto& c : cases) {
    std::uint64_t value = 99;
    EXPECT_EQ(parseUInt64(c.digits, value), c.answer) << c.digits;
    EXPECT_EQ(value, c.value) << c.digits;
  }
  std::uint64_t prefix = 0;
  EXPECT_TRUE(parseUInt64(std::string_view("123x").substr(0, 3), prefix)) << "a count of characters";
  EXPECT_EQ(prefix, 123u);
}

TEST(EngineNumbers, FormatUInt64HasNoSignAndNoLeadingZeros) {
  EXPECT_EQ(formatUInt64(0), "0");
  EXPECT_EQ(formatUInt64(2097152), "2097152");
  EXPECT_EQ(formatUInt64(UINT64_MAX), "18446744073709551615");
}

TEST_F(EngineFilesTest, KindsOfPaths) {
  writeFile("file", "x");
  fs::create_directories(at("folder"));
  fs::create_directory_symlink(at("folder"), at("folder-link"));
  EXPECT_TRUE(isDirectory(at("folder")));
  EXPECT_TRUE(isDirectory(at("folder-link")));
  EXPECT_FALSE(isDirectory(at("file")));
  EXPECT_TRUE(fileExists(at("file")));
  EXPECT_TRUE(fileExists(at("folder")));

  zjqtest::EngineLogTail log;
  EXPECT_FALSE(isDirectory(at("missing")));
  EXPECT_FALSE(fileExists(at("missing")));
  EXPECT_EQ(log.newMessages("[ERROR]"),
            std::vector<std::string>{"Failed to get the directory attributes for - " + at("missing") + ". Error is 2."});
}

TEST_F(EngineFilesTest, RenameOntoAnExistingFileFailsWithTheCLibraryError) {
  writeFile("data.vrmdownload", "new");
  writeFile("data", "old");
  int error = 0;
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(renameFile(at("data"), at("data.vrmdownload"), error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(fileBytes(at("data")), "old");
  EXPECT_EQ(fileBytes(at("data.vrmdownload")), "new");
  EXPECT_EQ(log.newMessages("[ERROR]"),
            std::vector<std::string>{"Failed to rename file from " + at("data.vrmdownload") + " to " + at("data") +
                                     ". The error is :183"});

  EXPECT_FALSE(renameFile("", at("data.vrmdownload"), error));
  EXPECT_FALSE(renameFile(at("other"), "", error));
  EXPECT_TRUE(renameFile(at("other"), at("data.vrmdownload"), error));
  EXPECT_EQ(fileBytes(at("other")), "new");
}

TEST_F(EngineFilesTest, TreeDeletionRemovesFilesAndFoldersButNeverFollowsALink) {
  fs::create_directories(at("outside"));
  writeFile("outside/precious", "p");
  fs::create_directories(at("tree/sub"));
  writeFile("tree/file", "f");
  writeFile("tree/sub/file", "f");
  fs::create_directory_symlink(at("outside"), at("tree/sub/outside-link"));
  fs::create_symlink(at("outside/precious"), at("tree/precious-link"));

  std::uint32_t error = kUntouched;
  EXPECT_TRUE(deleteDirectoryTree(at("tree"), error));
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("tree"))));
  EXPECT_EQ(fileBytes(at("outside/precious")), "p");
  EXPECT_EQ(error, kUntouched);

  writeFile("plain", "x");
  EXPECT_FALSE(deleteDirectoryTree(at("plain"), error)) << "not a folder";
  EXPECT_EQ(error, kUntouched);
  fs::create_directory_symlink(at("outside"), at("tree-link"));
  EXPECT_FALSE(deleteDirectoryTree(at("tree-link"), error)) << "a link to a folder is not a tree to delete";
  EXPECT_TRUE(fs::is_symlink(at("tree-link")));
  EXPECT_EQ(fileBytes(at("outside/precious")), "p");
}

TEST(EngineTempPath, IsTheAccountsTempFolderWithATrailingSlash) {
  std::string temp;
  ASSERT_TRUE(getTempPath(temp));
  EXPECT_EQ(temp, zjqtest::engineSandbox().temp() + "/");
}

}  // namespace
