#include "runtime/system_helpers.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

TEST(SplitString, AppendsEveryPieceAndTheRemainder) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"6.4.0.40", ".", {"6", "4", "0", "40"}},
      {"a,", ",", {"a", ""}},
      {",,", ",", {"", "", ""}},
      {"KDR_VLEID:x::y::", "::", {"KDR_VLEID:x", "y", ""}},
      {"whole", ";", {"whole"}},
      {"", ".", {}},
      {"a.b", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out = {"kept"};
    SplitString(c.text, c.delimiter, out);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
  }
}

TEST(EqualsIgnoreCase, ComparesUpperCasedCharacters) {
  EXPECT_TRUE(EqualsIgnoreCase("Explorer.EXE", "explorer.exe"));
  EXPECT_TRUE(EqualsIgnoreCase("", ""));
  EXPECT_FALSE(EqualsIgnoreCase("explorer.exe", "explorer.ex"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abd"));
}

class DeleteContentsTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& relative) const { return sandbox_.root() / relative; }
  void touch(const std::string& relative) const {
    fs::create_directories(at(relative).parent_path());
    std::ofstream(at(relative)) << relative;
  }
  zjqtest::Sandbox sandbox_;
};

TEST_F(DeleteContentsTest, KeepsOnlyTopLevelNamesOfTheKeepList) {
  touch("clean/ZSKService.exe");
  touch("clean/other.dll");
  touch("clean/sub/ZSKService.exe");
  touch("clean/sub/deeper/file");
  touch("clean/.hidden");
  EXPECT_TRUE(DeleteDirectoryContents(at("clean").string(), {"ZSKService.exe"}));
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(at("clean")))
    left.push_back(fs::relative(entry.path(), at("clean")).string());
  EXPECT_EQ(left, std::vector<std::string>{"ZSKService.exe"});
}

TEST_F(DeleteContentsTest, RemovesLinksWithoutTouchingTheirTargets) {
  touch("outside/precious");
  touch("outside/folder/precious");
  touch("clean/sub/x");
  fs::create_directory_symlink(at("outside"), at("clean/folder-link"));
  fs::create_symlink(at("outside/precious"), at("clean/file-link"));
  fs::create_directory_symlink(at("outside/folder"), at("clean/sub/nested-link"));
  EXPECT_TRUE(DeleteDirectoryContents(at("clean").string(), {}));
  EXPECT_TRUE(fs::is_empty(at("clean")));
  EXPECT_TRUE(fs::exists(at("outside/precious")));
  EXPECT_TRUE(fs::exists(at("outside/folder/precious")));
}

TEST_F(DeleteContentsTest, RefusesMissingLinkedAndEmptyFolders) {
  touch("outside/precious");
  fs::create_directory_symlink(at("outside"), at("link"));
  EXPECT_FALSE(DeleteDirectoryContents(at("link").string(), {}));
  EXPECT_TRUE(fs::exists(at("outside/precious")));
  EXPECT_FALSE(DeleteDirectoryContents(at("missing").string(), {}));
  EXPECT_FALSE(DeleteDirectoryContents("", {}));
  touch("plain-file");
  EXPECT_FALSE(DeleteDirectoryContents(at("plain-file").string(), {}));
}

TEST(DevicePathToDosPath, NoDriveEverMatches) {
  std::string out = "unchanged";
  EXPECT_FALSE(DevicePathToDosPath("\\Device\\HarddiskVolume3\\Program Files\\x.exe", out));
  EXPECT_FALSE(DevicePathToDosPath("/usr/bin/x", out));
  EXPECT_EQ(out, "unchanged");
}

TEST(GetOSVersionString, ThreeNumbersFromTheKernelRelease) {
  std::string version = "stale";
  GetOSVersionString(version);
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
  utsname names {};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(std::string(names.release).rfind(version, 0), 0u) << names.release;
}

}  // namespace
