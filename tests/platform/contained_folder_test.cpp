/*
 * Checks ContainedFolder on a real directory tree in which links inside the held folder lead to a
 * sibling folder outside it. The fixture builds the tree first and then opens the held folder, so
 * a test starts with a live handle and a known set of entries. Tests act through that handle, and
 * where the disk matters they look at it separately with lstat, std::filesystem and plain stream
 * reads, so the class does not vouch for itself. Tests that try to write, move or change modes
 * through links end by checking that the outside folder kept its content, entry count and mode.
 */
#include "platform/files/contained_folder.h"

#include "platform/base/win_error.h"
#include "tests/support/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::ContainedFolder;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses lstat so that a link reports its own mode and not that of its target. The mask 07777 keeps
// the setuid, setgid and sticky bits, which 04755 and 01777 need. A path that cannot be read gives
// 0, which matches no mode expected here.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A held folder "inside" with a nested folder, and beside it a folder "outside" that links from inside
// lead to: whatever an operation does through them must never reach it.
class ContainedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(inside_ / "a" / "b");
    fs::create_directories(outside_);
    std::ofstream(outside_ / "secret") << "outside";
    std::ofstream(inside_ / "plain") << "plain";
    fs::create_directory_symlink(outside_, inside_ / "to-outside");
    fs::create_symlink(outside_ / "secret", inside_ / "to-secret");
    fs::create_symlink(outside_ / "missing", inside_ / "dangling");
    held_ = ContainedFolder::open(inside_.string());
    // Fatal on purpose: gtest skips the test body when SetUp fails fatally, and the bodies
    // dereference held_ without checking it.
    ASSERT_TRUE(held_.has_value());
  }

  // The entry count catches a file made through "dangling", which would appear outside as
  // "missing" and raise the count to 2. The mode check catches a chmod that followed "to-secret";
  // 0644 is what the stream's 0666 leaves under a umask of 022, so SetUp has to run with that
  // umask.
  void expectOutsideUntouched() const {
    EXPECT_EQ("outside", readText(outside_ / "secret"));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(outside_), fs::directory_iterator()));
    EXPECT_EQ(0644u, modeOf(outside_ / "secret"));
  }

  // Must stay the first member: members are initialized in declaration order, and the two paths
  // below call sandbox_.root().
  zjqtest::Sandbox sandbox_;
  fs::path inside_ = sandbox_.root() / "inside";
  fs::path outside_ = sandbox_.root() / "outside";
  std::optional<ContainedFolder> held_;
};

TEST_F(ContainedFolderTest, FoldersBelowAreReachedOnlyThroughRealFolders) {
  EXPECT_TRUE(held_->openBelow("a/b").has_value());
  EXPECT_TRUE(held_->openBelow("").has_value());
  struct Case {
    const char* relative;
    platform::Win32Error error;
  };
  // Malformed paths fail by their text alone: "a/../../outside" would resolve to the sibling
  // folder, and even the harmless "a/./b" is an invalid name. Well-formed paths fail by what is on
  // disk: a link or a plain file is denied, and an absent name is not found.
  const Case cases[] = {
      {"to-outside", platform::kErrorAccessDenied}, {"a/../../outside", platform::kErrorInvalidName},
      {"..", platform::kErrorInvalidName},          {"a/./b", platform::kErrorInvalidName},
      {"a//b", platform::kErrorInvalidName},        {"/a", platform::kErrorInvalidName},
      {"plain", platform::kErrorAccessDenied},      {"missing", platform::kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    // Cleared before each case, so an equal error left by the case before cannot satisfy the
    // check.
    platform::setLastError(0);
    EXPECT_FALSE(held_->openBelow(c.relative).has_value()) << c.relative;
    EXPECT_EQ(c.error, platform::lastError()) << c.relative;
  }
  // The absolute path names a link as its last level, so open() has to refuse it just as
  // openBelow() does.
  EXPECT_FALSE(ContainedFolder::open((inside_ / "to-outside").string()).has_value());
  EXPECT_EQ(platform::kErrorAccessDenied, platform::lastError());
}

TEST_F(ContainedFolderTest, FoldersOthersCouldChangeAreRefused) {
  // Write permission for all without the sticky bit lets any account rename or replace what "a"
  // holds. That is why "a/b" is refused too, although the mode of "b" itself never changes.
  ASSERT_EQ(0, chmod((inside_ / "a").c_str(), 0777));
  for (const char* relative : {"a", "a/b"}) {
    EXPECT_FALSE(held_->openBelow(relative).has_value()) << relative;
    EXPECT_EQ(platform::kErrorAccessDenied, platform::lastError()) << relative;
  }
  EXPECT_FALSE(held_->openOrMakeSubfolder("a").has_value());
  EXPECT_FALSE(ContainedFolder::open((inside_ / "a").string()).has_value());
  EXPECT_FALSE(ContainedFolder::open((inside_ / "a" / "b").string()).has_value()) << "a level above is open to all";

  // With the sticky bit, an entry can be renamed or removed only by its owner, the folder's owner
  // or root, so "b" can no longer be swapped by others and the same paths are accepted.
  ASSERT_EQ(0, chmod((inside_ / "a").c_str(), 01777));
  EXPECT_TRUE(held_->openBelow("a/b").has_value()) << "others may add to a sticky folder, never replace";
  EXPECT_TRUE(ContainedFolder::open((inside_ / "a").string()).has_value());
  EXPECT_FALSE(ContainedFolder::open("inside").has_value()) << "a relative path";
  EXPECT_EQ(platform::kErrorInvalidParameter, platform::lastError());

  // The skip comes after the checks that need no privilege, so those still run for an ordinary
  // account.
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  // Back to 0755 first, so that the foreign owner is the only reason left for the refusal below.
  ASSERT_EQ(0, chmod((inside_ / "a").c_str(), 0755));
  ASSERT_EQ(0, chown((inside_ / "a").c_str(), 65534, 65534));
  EXPECT_FALSE(held_->openBelow("a").has_value());
  EXPECT_EQ(platform::kErrorAccessDenied, platform::lastError());
}

TEST_F(ContainedFolderTest, FilesAndFoldersAreMadeAnewAndNeverThroughALink) {
  // "plain" already exists with the mode the stream gave it. Ending at 0600 shows that creation
  // does not carry the old file's mode over.
  platform::UniqueFd replaced = held_->createFile("plain");
  ASSERT_TRUE(replaced);
  EXPECT_EQ("", readText(inside_ / "plain"));
  EXPECT_EQ(0600u, modeOf(inside_ / "plain"));
  EXPECT_TRUE(held_->createFile("new"));

  // Each maker refuses the other's kind: "a" is a folder where a file is wanted, and "plain" in
  // the next list is a file where a folder is wanted. "a/b" is a real folder yet refused there as
  // well, because these calls take a single name and not a path.
  for (const char* name : {"to-secret", "dangling", "to-outside", "a", "a/b", ".."})
    EXPECT_FALSE(held_->createFile(name)) << name;
  for (const char* name : {"to-secret", "dangling", "to-outside", "plain", "a/b", ".."})
    EXPECT_FALSE(held_->openOrMakeSubfolder(name).has_value()) << name;
  EXPECT_TRUE(fs::is_symlink(inside_ / "to-secret"));
  EXPECT_FALSE(fs::exists(outside_ / "missing"));
  expectOutsideUntouched();
}

TEST_F(ContainedFolderTest, NewFoldersAreOpenToReadWhateverTheUmask) {
  // A umask of 077 would cut 0755 down to 0700. It belongs to the whole process, so it is restored
  // before the first ASSERT, which could leave the test early.
  mode_t saved = umask(077);
  std::optional<ContainedFolder> made = held_->openOrMakeSubfolder("made");
  bool madeAgain = held_->makeSubfolder("other");
  umask(saved);
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(madeAgain);
  EXPECT_EQ(0755u, modeOf(inside_ / "made"));
  EXPECT_EQ(0755u, modeOf(inside_ / "other"));
  EXPECT_TRUE(held_->openOrMakeSubfolder("made").has_value()) << "an existing folder is opened";
  // Unlike openOrMakeSubfolder, which just opened this same folder, makeSubfolder succeeds only
  // when it makes the folder itself.
  EXPECT_FALSE(held_->makeSubfolder("made"));
  EXPECT_EQ(platform::kErrorAlreadyExists, platform::lastError());
}

TEST_F(ContainedFolderTest, ListingsNameLinksAsFilesAndCanBeRepeated) {
  // A directory descriptor remembers how far it was read. The second round shows that list()
  // starts from the beginning again and does not return an empty rest.
  for (int round = 0; round < 2; ++round) {
    std::optional<std::vector<platform::FolderEntry>> entries = held_->list();
    ASSERT_TRUE(entries.has_value());
    std::vector<std::pair<std::string, bool>> seen;
    for (const platform::FolderEntry& entry : *entries) seen.emplace_back(entry.name, entry.isFolder);
    // Directory order is unspecified, so the entries are sorted before the comparison.
    // "to-outside" counts as no folder although it leads to one, and "b" is absent because the
    // listing covers one level.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<std::pair<std::string, bool>>{
                  {"a", true}, {"dangling", false}, {"plain", false}, {"to-outside", false}, {"to-secret", false}}),
              seen)
        << "round " << round;
  }
}

TEST_F(ContainedFolderTest, ModesAreReadAndSetOnRegularFilesOnly) {
  ASSERT_EQ(0, chmod((inside_ / "plain").c_str(), 0640));
  EXPECT_EQ(std::optional<mode_t>(0640), held_->fileMode("plain"));
  EXPECT_TRUE(held_->setFileMode("plain", 04755));
  EXPECT_EQ(04755u, modeOf(inside_ / "plain"));
  // chmod on a path follows links, so a careless setFileMode("to-secret", 0777) would open up the
  // outside file; the final check would see its mode differ from 0644.
  for (const char* name : {"to-secret", "dangling", "a", "missing"}) {
    EXPECT_FALSE(held_->fileMode(name).has_value()) << name;
    EXPECT_FALSE(held_->setFileMode(name, 0777)) << name;
  }
  expectOutsideUntouched();
}

TEST_F(ContainedFolderTest, MovesNeverReplaceAndTakeLinksAsLinks) {
  std::optional<ContainedFolder> nested = held_->openBelow("a/b");
  ASSERT_TRUE(nested.has_value());
  // Source and target folders are both given as held handles and the names are single entries. The
  // link itself changes place and still leads outside afterwards.
  EXPECT_TRUE(held_->moveEntry("to-secret", *nested, "moved-link"));
  EXPECT_TRUE(fs::is_symlink(inside_ / "a" / "b" / "moved-link"));
  EXPECT_TRUE(held_->moveEntry("plain", *nested, "plain"));
  EXPECT_EQ("plain", readText(inside_ / "a" / "b" / "plain"));

  std::ofstream(inside_ / "other") << "other";
  // A plain rename would silently replace the target. Here the move has to fail, and the content
  // read back shows that the earlier "plain" survived.
  EXPECT_FALSE(held_->moveEntry("other", *nested, "plain"));
  EXPECT_EQ(platform::kErrorAlreadyExists, platform::lastError());
  EXPECT_EQ("plain", readText(inside_ / "a" / "b" / "plain"));
  EXPECT_FALSE(held_->moveEntry("other", *nested, "../other"));
  EXPECT_FALSE(held_->moveEntry("missing", *nested, "x"));
  EXPECT_EQ(platform::kErrorFileNotFound, platform::lastError());

  EXPECT_TRUE(nested->removeFile("moved-link"));
  // "a" survives both removals for different reasons: it is a folder, so removeFile refuses it,
  // and it still holds "b", so it is not empty.
  EXPECT_FALSE(held_->removeFile("a"));
  EXPECT_FALSE(held_->removeEmptySubfolder("a"));
  // The entry itself counts, not what it leads to: a link whose target is missing is still
  // contained, where fs::exists would answer no.
  EXPECT_TRUE(held_->contains("dangling"));
  EXPECT_FALSE(held_->contains("missing"));
  expectOutsideUntouched();
}

}  // namespace
