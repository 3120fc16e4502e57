#include "platform/files/private_folder.h"

#include "platform/base/win_error.h"
#include "tests/support/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

class PrivateFolderTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (sandbox_.root() / name).string(); }
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  zjqtest::Sandbox sandbox_;
};

TEST_F(PrivateFolderTest, MissingFolderIsCreatedPrivateWithItsParents) {
  std::string folder = path("a/b/private");
  ASSERT_TRUE(platform::makePrivateFolder(folder));
  EXPECT_EQ(modeOf(folder), 0700u);
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_TRUE(platform::makePrivateFolder(folder)) << "an existing one is accepted again";
}

TEST_F(PrivateFolderTest, AWiderModeIsTightened) {
  for (mode_t mode : {0755, 0777, 0710}) {
    std::string folder = path("wide");
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), mode), 0);
    EXPECT_TRUE(platform::makePrivateFolder(folder)) << std::oct << mode;
    EXPECT_EQ(modeOf(folder), 0700u) << std::oct << mode;
  }
}

TEST_F(PrivateFolderTest, LinksAndFilesAreRefusedAndLeftAlone) {
  std::string target = path("target");
  fs::create_directory(target);
  ASSERT_EQ(chmod(target.c_str(), 0755), 0);
  fs::create_directory_symlink(target, path("linked"));
  std::ofstream(path("file")) << "x";
  for (const char* name : {"linked", "file"}) {
    platform::setLastError(0);
    EXPECT_FALSE(platform::makePrivateFolder(path(name))) << name;
    EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied) << name;
  }
  EXPECT_EQ(modeOf(target), 0755u) << "the link's target is not tightened";
  EXPECT_TRUE(fs::is_symlink(path("linked")));
}

TEST_F(PrivateFolderTest, AnotherAccountsFolderIsRefusedAndLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  std::string folder = path("theirs");
  fs::create_directory(folder);
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  platform::setLastError(0);
  EXPECT_FALSE(platform::makePrivateFolder(folder));
  EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied);
  EXPECT_EQ(modeOf(folder), 0777u);
}

}  // namespace
