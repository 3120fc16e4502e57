// The errno table for file calls, and the path calls and the positioned file of platform/files.
#include "platform/base/win_error.h"
#include "platform/files/disk_file.h"
#include "platform/files/file_paths.h"
#include "tests/support/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::Win32Error;

class FilePathsTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (sandbox_.root() / name).string(); }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  zjqtest::Sandbox sandbox_;
};

TEST(ErrnoTable, FileErrorsBecomeTheirWin32Numbers) {
  // Several errno values share one number, so the table cannot be reversed: EACCES, EPERM, EROFS
  // and EISDIR all become 5. For the unmapped row, where ENOTSOCK is 88 as on x86 Linux, the
  // result is 0x20000058.
  const struct {
    int errnoValue;
    Win32Error expected;
  } cases[] = {
      {ENOENT, 2},         {ENOTDIR, 3},        {EACCES, 5},   {EPERM, 5},    {EROFS, 5},
      {EISDIR, 5},         {ENOSPC, 112},       {EDQUOT, 112}, {EEXIST, 183}, {ENOTEMPTY, 145},
      {ENAMETOOLONG, 206}, {ELOOP, 1921},       {EINVAL, 87},  {EXDEV, 17},   {0, 0},
      {ENOTSOCK, 0x20000000u | ENOTSOCK},  // unmapped: the bare errno with the customer bit
  };
  for (const auto& c : cases) EXPECT_EQ(platform::win32FromErrno(c.errnoValue), c.expected) << c.errnoValue;
}

TEST_F(FilePathsTest, AMissingFileIsTwoAndAMissingFolderOnTheWayIsThree) {
  fs::create_directories(path("there"));
  // ENOENT alone does not tell whether the last name or a folder before it is missing, so the path
  // decides. "there" exists, which gives 2; "gone" does not, which gives 3. A trailing slash adds
  // no level, and a bare name has the working folder as its parent.
  const struct {
    std::string path;
    Win32Error expected;
  } cases[] = {
      {path("there/missing"), 2},
      {path("there/missing/"), 2},
      {path("gone/missing"), 3},
      {"missing-in-the-working-folder", 2},
      {"", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::win32FromErrnoAtPath(ENOENT, c.path), c.expected) << c.path;
  EXPECT_EQ(platform::win32FromErrnoAtPath(EACCES, path("gone/missing")), 5u) << "other errors as the table says";

  // The same distinction has to come out of real opens, not only out of the conversion function.
  // The 300-character name exceeds the usual limit of 255 bytes and ends as 206, the number for
  // ENAMETOOLONG.
  EXPECT_FALSE(platform::DiskFile::openExisting(path("there/missing")).valid());
  EXPECT_EQ(platform::lastError(), 2u);
  EXPECT_FALSE(platform::DiskFile::createAlways(path("gone/file")).valid());
  EXPECT_EQ(platform::lastError(), 3u);
  EXPECT_FALSE(platform::DiskFile::createAlways(path("there/" + std::string(300, 'n'))).valid());
  EXPECT_EQ(platform::lastError(), 206u);
}

TEST_F(FilePathsTest, DiskFileRefusesALinkAFolderAndAPipeAndLeavesThemAlone) {
  writeFile("target", "keep");
  fs::create_symlink(path("target"), path("link"));
  fs::create_directories(path("folder"));
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);

  // createAlways empties an existing file, so following the link would destroy the target's
  // content. 1921 is the number the table gives for ELOOP, the error of an open that refuses to
  // follow a link.
  EXPECT_FALSE(platform::DiskFile::createAlways(path("link")).valid());
  EXPECT_EQ(platform::lastError(), 1921u);
  EXPECT_EQ(readFile("target"), "keep") << "the link's target is not emptied";
  EXPECT_FALSE(platform::DiskFile::openExisting(path("folder")).valid());
  EXPECT_EQ(platform::lastError(), 5u);
  // Neither open blocks on the pipe, which has no reader.
  EXPECT_FALSE(platform::DiskFile::openExisting(path("pipe")).valid());
  EXPECT_EQ(platform::lastError(), 5u);
  EXPECT_FALSE(platform::DiskFile::createAlways(path("pipe")).valid());
}

TEST_F(FilePathsTest, PositionedTransfersAndSizeChanges) {
  writeFile("data", "");
  platform::DiskFile file = platform::DiskFile::openExisting(path("data"));
  ASSERT_TRUE(file.valid());
  ASSERT_TRUE(file.setSize(4096));
  EXPECT_EQ(file.size(), 4096u);
  EXPECT_EQ(readFile("data"), std::string(4096, '\0')) << "growth reads as zeros";

  // 5 << 30 is 5,368,709,120. Cut to 32 bits it would become 1,073,741,824, and the data would
  // land at 1 GiB. On file systems with holes, the gap before it takes no disk space.
  constexpr std::uint64_t kFar = 5ull << 30;  // past 4 GiB: offsets are 64-bit throughout
  ASSERT_TRUE(file.writeAt(kFar, "far", 3));
  char back[8] = {};
  // Eight bytes are asked for but only three lie before the end, so the count is 3 and no error.
  EXPECT_EQ(file.readAt(kFar, back, sizeof back), 3u) << "a read that meets the end is short";
  EXPECT_EQ(std::string(back, 3), "far");

  // The same call also shrinks, dropping the bytes written far out.
  ASSERT_TRUE(file.setSize(10));
  EXPECT_EQ(file.size(), 10u);
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.valid());
}

TEST_F(FilePathsTest, CreateFolderPathAnswersAsTheShellCallDoes) {
  writeFile("file", "x");
  // One call makes all three levels. The function returns the error number itself, with 0 for
  // success, and the last check below shows that a failure is also left in lastError().
  EXPECT_EQ(platform::createFolderPath(path("a/b/c")), 0u);
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  EXPECT_EQ(platform::createFolderPath(path("a/b/c/")), 183u) << "a folder there already";
  EXPECT_EQ(platform::createFolderPath(path("file")), 80u) << "a file of that name";
  EXPECT_EQ(platform::createFolderPath(path("file/sub/deeper")), 3u) << "a file on the way";
  EXPECT_EQ(platform::createFolderPath(""), 161u);
  EXPECT_EQ(platform::lastError(), 161u);
}

TEST_F(FilePathsTest, RenameNeverReplacesAnExistingTarget) {
  writeFile("source", "new");
  writeFile("target", "old");
  // Cleared so that the EEXIST below must come from this call. Both channels are checked: errno
  // still has to hold the system's error after lastError() was set from it.
  errno = 0;
  EXPECT_FALSE(platform::renameNoReplace(path("source"), path("target")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(platform::lastError(), 183u);
  EXPECT_EQ(readFile("source"), "new");
  EXPECT_EQ(readFile("target"), "old");

  EXPECT_FALSE(platform::renameNoReplace(path("missing"), path("other")));
  EXPECT_EQ(platform::lastError(), 2u);
  // The rename succeeds now that the target name is free, which also shows that the refused
  // attempt left the source usable.
  EXPECT_TRUE(platform::renameNoReplace(path("source"), path("other")));
  EXPECT_EQ(readFile("other"), "new");
}

TEST_F(FilePathsTest, TreeRemovalDeletesLinksButNotWhatTheyLeadTo) {
  fs::create_directories(path("outside"));
  writeFile("outside/kept", "k");
  fs::create_directories(path("tree/sub"));
  writeFile("tree/file", "f");
  writeFile("tree/sub/file", "f");
  // One link leads to a folder and one to a file, at different depths, so the removal has to
  // recognize links both at the top and while it descends.
  fs::create_directory_symlink(path("outside"), path("tree/sub/to-outside"));
  fs::create_symlink(path("outside/kept"), path("tree/to-kept"));

  EXPECT_TRUE(platform::removeFolderTree(path("tree")));
  // symlink_status does not follow links, so even a dangling link left in place of the tree would
  // count as still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("tree"))));
  EXPECT_EQ(readFile("outside/kept"), "k");

  fs::create_directory_symlink(path("outside"), path("link-to-folder"));
  EXPECT_FALSE(platform::removeFolderTree(path("link-to-folder"))) << "a tree that is a link is refused";
  EXPECT_TRUE(fs::is_symlink(path("link-to-folder")));
  EXPECT_EQ(readFile("outside/kept"), "k");
}

TEST_F(FilePathsTest, AttributesDescribeTheKindOfPath) {
  writeFile("file", "x");
  fs::create_directories(path("folder"));
  fs::create_directory_symlink(path("folder"), path("folder-link"));
  fs::create_symlink(path("missing"), path("dangling"));
  EXPECT_EQ(platform::pathAttributes(path("file")), platform::kAttributeNormal);
  EXPECT_EQ(platform::pathAttributes(path("folder")), platform::kAttributeDirectory);
  // A link to a folder carries two flags, the kind of its target and the mark of a link. A
  // dangling link has no target to describe and keeps the mark alone. Neither is an error; only a
  // path with no entry gives nullopt.
  EXPECT_EQ(platform::pathAttributes(path("folder-link")),
            platform::kAttributeDirectory | platform::kAttributeReparsePoint);
  EXPECT_EQ(platform::pathAttributes(path("dangling")), platform::kAttributeReparsePoint);
  EXPECT_EQ(platform::pathAttributes(path("missing")), std::nullopt);
  EXPECT_EQ(platform::lastError(), 2u);
}

}  // namespace
