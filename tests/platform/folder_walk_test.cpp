// Folders reached through descriptors: what the walk accepts and refuses, the modes it gives what it
// makes, the folder makers on top of it, new files in an open folder, the path-trust check, and (as
// root) races against another account that swaps links while root makes folders and files.
#include "platform/files/file_access.h"
#include "platform/files/folder_walk.h"
#include "platform/files/folders.h"
#include "platform/files/owned_file.h"
#include "platform/files/path_trust.h"
#include "platform/files/private_folder.h"
#include "platform/files/unique_file.h"
#include "platform/base/win_error.h"
#include "tests/support/link_swapper.h"
#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
// Both numbers come back as folder names below the account input folder, "65534" and "1".
constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Reports the owner of a link itself, not of its target. A failed lstat gives the highest uid
// value, which is no real account, so it cannot pass for root's 0.
uid_t ownerOf(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// Only the last level gets the mode and owner; levels made on the way keep what create_directories
// gave them. The mode is set by chmod because creation is subject to the umask. Owner 0 means that
// the owner is left alone, so tests can also use this without root.
void makeFolder(const fs::path& path, mode_t mode, uid_t owner = 0) {
  fs::create_directories(path);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  if (owner != 0) {
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
  }
}

class FolderWalkTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& relative) const { return sandbox_.root() / relative; }
  static bool isRoot() { return geteuid() == 0; }

  zjqtest::Sandbox sandbox_;
};

TEST_F(FolderWalkTest, MadeLevelsGetTheirModesWhateverTheUmask) {
  // The mask of 077 would turn 0755 into 0700 and 01777 into 01700. The mode asked for applies to
  // the last level alone; the levels made above it get 0755.
  mode_t previous = umask(077);
  bool made = platform::makeFolders(at("a/b/shared").string(), 01777);
  umask(previous);
  ASSERT_TRUE(made);
  EXPECT_EQ(modeOf(at("a")), 0755u);
  EXPECT_EQ(modeOf(at("a/b")), 0755u);
  EXPECT_EQ(modeOf(at("a/b/shared")), 01777u);

  ASSERT_EQ(chmod(at("a/b").c_str(), 0750), 0);
  EXPECT_TRUE(platform::makeFolders(at("a/b").string(), 0755));
  EXPECT_EQ(modeOf(at("a/b")), 0750u) << "an existing folder keeps its mode";
}

TEST_F(FolderWalkTest, LevelsOthersCouldChangeAreRefused) {
  struct Case {
    const char* name;
    // Runs only when its case is reached, so cases that need root do not attempt their chown under
    // an ordinary account.
    std::function<void()> prepare;
    const char* walked;   // below the sandbox, made by the walk when accepted
    const char* refused;  // the level named as failed; null when the walk is accepted
    bool needsRoot;
  };
  // Three rules show here. A level above may be writable by others only if it is sticky. It must
  // belong to a trusted owner, which an ordinary file or another account's folder fails. A link is
  // followed only above the last level and only when its owner is acceptable; as the last level it
  // is refused even if it is one's own.
  const Case cases[] = {
      {"writable by all above", [&] { makeFolder(at("open"), 0777); }, "open/x", "open", false},
      {"group-writable above", [&] { makeFolder(at("group"), 0775); }, "group/x", "group", false},
      {"sticky and writable by all above", [&] { makeFolder(at("sticky"), 01777); }, "sticky/x", nullptr, false},
      {"another account's folder above", [&] { makeFolder(at("theirs"), 0755, kNobody); }, "theirs/x", "theirs", true},
      {"a file above", [&] { std::ofstream(at("file")) << "x"; }, "file/x", "file", false},
      {"a link as the last level",
       [&] {
         makeFolder(at("real"), 0755);
         fs::create_directory_symlink(at("real"), at("last-link"));
       },
       "last-link", "last-link", false},
      {"root's link above",
       [&] {
         makeFolder(at("target"), 0755);
         // The target is relative, so the walk has to resolve it from the folder that holds the
         // link. The new folder then appears as target/x, which is checked after the loop.
         fs::create_directory_symlink("target", at("own-link"));
       },
       "own-link/x", nullptr, false},
      {"another account's link above",
       [&] {
         makeFolder(at("elsewhere"), 0755);
         fs::create_directory_symlink(at("elsewhere"), at("their-link"));
         // lchown changes the link and not the folder behind it. "elsewhere" would be acceptable
         // by itself, so the link's owner is what causes the refusal.
         ASSERT_EQ(lchown(at("their-link").c_str(), kNobody, kNobody), 0);
       },
       "their-link/x", "their-link", true},
      {"a loop of links",
       [&] {
         // The first link dangles until the second exists, which symbolic links allow. The walk
         // has to give up on the circle and name loop-a, the level where it entered.
         fs::create_directory_symlink("loop-b", at("loop-a"));
         fs::create_directory_symlink("loop-a", at("loop-b"));
       },
       "loop-a/x", "loop-a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !isRoot()) continue;
    c.prepare();
    std::string failed;
    platform::setLastError(0);
    std::optional<platform::OpenFolder> folder =
        platform::walkToFolder(at(c.walked).string(), {.create = true, .mode = 0700}, &failed);
    // An accepted walk makes the last level, so "made" is true, and info has to show the mode as
    // finally set: 0700 and not the 0755 that levels on the way get.
    if (!c.refused) {
      ASSERT_TRUE(folder.has_value()) << failed;
      EXPECT_TRUE(folder->made);
      EXPECT_TRUE(fs::is_directory(at(c.walked)));
      EXPECT_EQ(folder->info.st_mode & 07777, 0700u);
      continue;
    }
    EXPECT_FALSE(folder.has_value());
    // The reported path is the level that failed and not the whole request: for open/x it ends in
    // "open". That tells a caller which folder to look at.
    EXPECT_EQ(failed, at(c.refused).string());
    EXPECT_NE(platform::lastError(), 0u);
  }
  // A refusal must leave nothing behind, neither in the refused folder nor behind a refused link.
  // The two folders below exist only in runs as root, and is_empty throws on a missing path, hence
  // the condition.
  EXPECT_TRUE(fs::is_empty(at("real")));
  if (isRoot()) {
    EXPECT_TRUE(fs::is_empty(at("elsewhere")));
    EXPECT_TRUE(fs::is_empty(at("theirs")));
  }
  EXPECT_TRUE(fs::is_empty(at("open")));
  EXPECT_TRUE(fs::exists(at("target/x")));
}

TEST_F(FolderWalkTest, TheMakersJudgeTheLastLevel) {
  makeFolder(at("sticky"), 01777);
  makeFolder(at("open"), 0777);
  makeFolder(at("wide"), 0755);
  // The last level already exists here and is judged like the levels above: 01777 passes and 0777
  // does not, whatever mode is asked for.
  EXPECT_TRUE(platform::makeFolders(at("sticky").string(), 0755));
  EXPECT_FALSE(platform::makeFolders(at("open").string(), 0755)) << "others could replace what it holds";

  std::optional<platform::OpenFolder> shared = platform::openSharedFolder(at("docs/ZarvoJQ").string());
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(modeOf(at("docs/ZarvoJQ")), 01777u);
  EXPECT_EQ(modeOf(at("docs")), 0755u);
  EXPECT_FALSE(platform::openSharedFolder(at("open").string()).has_value());

  // Unlike makeFolders, which lets an existing folder keep its mode, this one changes 0755 to
  // 0700.
  ASSERT_TRUE(platform::makePrivateFolder(at("wide").string()));
  EXPECT_EQ(modeOf(at("wide")), 0700u) << "a private folder is tightened";
  EXPECT_FALSE(platform::makePrivateFolder(at("open/private").string())) << "below a level others may change";
  EXPECT_FALSE(fs::exists(at("open/private")));
}

TEST_F(FolderWalkTest, AccountInputFoldersBelongToTheirAccountAlone) {
  if (!isRoot()) GTEST_SKIP() << "giving folders to other accounts needs root";
  const fs::path base = platform::folderPath(platform::Folder::AccountInput);
  // The folder is named after the account's uid. The base stays with root at 0755, so accounts can
  // pass through it but cannot rename or replace each other's folders.
  std::optional<platform::OpenFolder> nobody = platform::openAccountInputFolder({kNobody, kNobody});
  ASSERT_TRUE(nobody.has_value());
  EXPECT_EQ(nobody->path, (base / "65534").string());
  EXPECT_EQ(modeOf(base), 0755u);
  EXPECT_EQ(ownerOf(base), 0u);
  EXPECT_EQ(modeOf(base / "65534"), 0700u);
  EXPECT_EQ(ownerOf(base / "65534"), kNobody);

  ASSERT_EQ(chmod((base / "65534").c_str(), 0777), 0);  // the account opened it up itself
  // Opening again repairs the mode, because the owner is still the right one. A wrong owner, as in
  // the next case, is refused and not repaired.
  ASSERT_TRUE(platform::openAccountInputFolder({kNobody, kNobody}).has_value());
  EXPECT_EQ(modeOf(base / "65534"), 0700u);

  makeFolder(base / "1", 0700, kNobody);  // daemon's folder, taken by another account
  EXPECT_FALSE(platform::openAccountInputFolder({kDaemon, kDaemon}).has_value());
  // The refused folder keeps its owner; the call does not seize it for the account that asked.
  EXPECT_EQ(ownerOf(base / "1"), kNobody);

  std::optional<platform::NewFile> file = platform::createFileFromTemplate(*nobody, "zarvojq_XXXXXX");
  ASSERT_TRUE(file.has_value());
  // The file is created first and then handed over through its descriptor, so no path is looked up
  // again between the two steps. The mode stays 0600, now for the new owner.
  ASSERT_TRUE(platform::giveToAccount(file->fd.get(), {kNobody, kNobody}));
  EXPECT_EQ(ownerOf(file->path), kNobody);
  EXPECT_EQ(modeOf(file->path), 0600u);
}

TEST_F(FolderWalkTest, NewFilesLandInTheOpenFolderWhateverHappensToItsPath) {
  std::optional<platform::OpenFolder> folder = platform::openFolders(at("out").string(), 0755);
  ASSERT_TRUE(folder.has_value());
  std::optional<platform::NewFile> first = platform::createFileFromTemplate(*folder, "zarvojq_XXXXXX");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(fs::path(first->path).parent_path(), at("out"));
  // The prefix has 8 characters and the six X are replaced by as many, which makes 14.
  EXPECT_TRUE(first->name.starts_with("zarvojq_") && first->name.size() == 14) << first->name;
  EXPECT_EQ(modeOf(first->path), 0600u);

  // The open folder is moved away and its old path becomes a link to another folder. Its
  // descriptor still refers to the moved folder, so the second file has to appear there and not
  // behind the link.
  fs::rename(at("out"), at("moved"));
  makeFolder(at("elsewhere"), 0755);
  fs::create_directory_symlink(at("elsewhere"), at("out"));
  std::optional<platform::NewFile> second = platform::createFileFromTemplate(*folder, "zarvojq_XXXXXX");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(first->name, second->name);
  EXPECT_TRUE(fs::exists(at("moved") / second->name));
  EXPECT_TRUE(fs::is_empty(at("elsewhere")));
  // The removal also has to go through the open folder: the old path now leads to "elsewhere",
  // where no such file exists.
  platform::removeNewFile(*folder, *second);
  EXPECT_FALSE(fs::exists(at("moved") / second->name));

  platform::setLastError(0);
  // Four X in place of six are rejected as an invalid parameter before any file is made.
  EXPECT_FALSE(platform::createFileFromTemplate(*folder, "zarvojq_XXXX").has_value());
  EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
}

TEST_F(FolderWalkTest, PathTrustFollowsOnlyLinksRootOwnsAndJudgesWhereTheyLead) {
  if (!isRoot()) GTEST_SKIP() << "other accounts' folders need root";
  // Root's link into a folder of root's that lies in another account's folder.
  makeFolder(at("home/user"), 0755, kNobody);
  makeFolder(at("home/user/bin"), 0755);
  std::ofstream(at("home/user/bin/program")) << "x";
  ASSERT_EQ(chmod(at("home/user/bin/program").c_str(), 0755), 0);
  makeFolder(at("opt"), 0755);
  fs::create_directory_symlink(at("home/user/bin"), at("opt/bin"));
  // The link in "opt" belongs to root and is followed, so its target's levels are judged next.
  // "home/user" belongs to another account, which could replace "bin" although "bin" itself is
  // root's, so "home/user" is the answer.
  EXPECT_EQ(platform::firstPathChangeableByOthers(at("opt/bin/program").string()), at("home/user").string());

  makeFolder(at("srv/bin"), 0755);
  std::ofstream(at("srv/bin/program")) << "x";
  ASSERT_EQ(chmod(at("srv/bin/program").c_str(), 0755), 0);
  fs::create_directory_symlink(at("srv/bin"), at("opt/trusted"));
  fs::create_symlink(at("srv/bin/program"), at("opt/program-link"));
  // nullopt means that no level, link or file on the way can be changed by others. The two paths
  // cover a link to a folder in the middle and a link to the file at the end.
  EXPECT_EQ(platform::firstPathChangeableByOthers(at("opt/trusted/program").string()), std::nullopt);
  EXPECT_EQ(platform::firstPathChangeableByOthers(at("opt/program-link").string()), std::nullopt);
  // Only the link changes hands; the program and its folders stay root's. The answer therefore
  // names the link and not the file it leads to.
  ASSERT_EQ(lchown(at("opt/program-link").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(platform::firstPathChangeableByOthers(at("opt/program-link").string()), at("opt/program-link").string());
}

// --- As root, against another account that swaps links -----------------------------------------------

using FolderMaker = std::function<std::optional<platform::OpenFolder>(const std::string& entry)>;

// Another account keeps swapping one name in the parent for links to victim targets, while root
// makes a folder at that name over and over and writes a file into it. Whatever the timing, root
// may be refused but must never touch a victim.
TEST_F(FolderWalkTest, RacingLinksNeverSteerRootOutOfItsFolder) {
  if (!isRoot()) GTEST_SKIP() << "the race is against another account";
  ASSERT_EQ(chmod(sandbox_.root().c_str(), 0755), 0);  // the other account reaches its folders
  struct Case {
    const char* name;
    mode_t parentMode;
    uid_t parentOwner;
    const char* entry;      // the name the other account swaps, in the parent
    const char* made;       // what root makes, below the parent
    FolderMaker make;
  };
  // In a 0777 parent others can replace what root makes, and in the last row the parent's owner
  // can do so for "level", above the folder root wants. Only the sticky parents let root keep what
  // it made, so only there is success expected.
  const Case cases[] = {
      {"the general folder maker in a folder all may write", 0777, 0, "made", "made",
       [](const std::string& path) { return platform::openFolders(path, 0700); }},
      {"the general folder maker in a sticky folder", 01777, 0, "sticky-made", "sticky-made",
       [](const std::string& path) { return platform::openFolders(path, 0700); }},
      {"the shared folder in a folder all may write", 0777, 0, "ZarvoJQ", "ZarvoJQ",
       [](const std::string& path) { return platform::openSharedFolder(path); }},
      {"the shared folder in a sticky folder", 01777, 0, "sticky-ZarvoJQ", "sticky-ZarvoJQ",
       [](const std::string& path) { return platform::openSharedFolder(path); }},
      {"a private folder in a sticky folder", 01777, 0, "private", "private",
       [](const std::string& path) { return platform::openPrivateFolder(path); }},
      {"a folder below another account's", 0755, kNobody, "level", "level/below",
       [](const std::string& path) { return platform::openFolders(path, 0755); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parent and victims are named after the entry, so entries must stay unique across the rows to
    // keep one race from inheriting another's leftovers.
    const fs::path parent = at(std::string("race-") + c.entry);
    makeFolder(parent, c.parentMode, c.parentOwner);
    // Declared before the swapper, so it is destroyed after it and the targets outlive their user.
    zjqtest::RaceVictims victims(at(std::string("victims-") + c.entry));
    zjqtest::LinkSwapper swapper(parent / c.entry, victims.targets(), kNobody);
    ASSERT_TRUE(swapper.started());
    // Held open for the whole race, so the clean-up in each round does not resolve the parent's
    // path again.
    platform::UniqueFd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(parentFd);

    int made = 0, refused = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Ends after 20000 rounds or 1.5 seconds, whichever comes first, so the six rows take about
    // nine seconds at most.
    for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < deadline; ++round) {
      std::optional<platform::OpenFolder> folder = c.make((parent / c.made).string());
      // Losing a round is a normal outcome and is only counted.
      if (!folder) {
        ++refused;
        continue;
      }
      ++made;
      // Once a folder has been accepted, making and writing a file in it must work. A handle that
      // led to a victim would leave traces there for the check after the loop.
      std::optional<platform::NewFile> file = platform::createFileFromTemplate(*folder, "zarvojq_XXXXXX");
      ASSERT_TRUE(file.has_value());
      ASSERT_TRUE(platform::appendAll(file->fd.get(), "root's"));
      platform::removeNewFile(*folder, *file);
      // Frees the name for the next round. In a sticky parent the other account cannot remove
      // root's folder, so without this the first success would end the race and later rounds would
      // merely open the same folder. The result is ignored because AT_REMOVEDIR fails on a link.
      unlinkat(parentFd.get(), c.entry, AT_REMOVEDIR);  // a link or another's folder stays
    }
    EXPECT_EQ(victims.changes(), "") << made << " made, " << refused << " refused";
    if (c.parentMode != 01777) {
      EXPECT_EQ(made, 0) << "the parent lets others replace what root makes";
    } else {
      // Keeps the race from passing emptily: a maker that refused every time would leave the
      // victims unchanged too.
      EXPECT_GT(made, 0) << "root makes its folder whenever the name is free";
    }
  }
}

}  // namespace
