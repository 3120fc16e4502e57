#include "updater/unzip_handler.h"
#include "updater/zip_wrapper.h"

#include "tests/support/file_log_service.h"
#include "tests/support/file_tree.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"
#include "tests/support/zip_archives.h"

#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zjqtest::CraftedEntry;
using zjqtest::fileBytes;
using zjqtest::treeOf;
using zjqtest::writeFile;

struct stat statOf(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

// The process's time zone for one test, and the previous one back afterwards.
class PinnedTimeZone {
 public:
  explicit PinnedTimeZone(const char* zone) {
    if (const char* current = std::getenv("TZ")) saved_ = current;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~PinnedTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// A source folder to zip, a package path, and a target folder inside "box" beside a folder "outside"
// that no entry may ever reach.
class UnzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source_);
    writeFile(outside_ / "secret", "outside");
  }

  // Zips the source folder's `names` (everything when none) with Info-ZIP zip and `options`.
  void zipSource(const std::vector<std::string>& options, const std::vector<std::string>& names = {"."}) {
    std::vector<std::string> arguments{"-q"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(archive_);
    arguments.insert(arguments.end(), names.begin(), names.end());
    std::string output = (sandbox_.root() / "zip.out").string();
    ASSERT_EQ(std::optional<int>(0), zjqtest::runZip(source_.string(), arguments, output)) << fileBytes(output);
  }

  void craft(const std::vector<CraftedEntry>& entries) {
    ASSERT_TRUE(zjqtest::writeCraftedArchive(archive_, entries));
  }

  bool unpack() {
    UnzipHandler handler(archive_);
    bool unpacked = handler.unzipTo(archive_, target_.string());
    failure_ = handler.failure();
    return unpacked;
  }

  std::set<std::string> box() const { return treeOf(box_); }

  zjqtest::Sandbox sandbox_;
  fs::path source_ = sandbox_.root() / "source";
  fs::path box_ = sandbox_.root() / "box";
  fs::path target_ = box_ / "target";
  fs::path outside_ = box_ / "outside";
  std::string archive_ = (sandbox_.root() / "package.zip").string();
  std::string failure_;
};

TEST_F(UnzipTest, NestedFilesArePlacedBelowTheTargetReplacingWhatIsThere) {
  writeFile(source_ / "top.txt", "top");
  writeFile(source_ / "a" / "b" / "c.txt", "deep");
  writeFile(source_ / "x\\y.txt", "backslash");  // zip stores the "\" as it stands
  fs::create_directories(source_ / "a" / "empty");
  zipSource({"-r"});
  writeFile(target_ / "top.txt", "old top");
  fs::permissions(target_ / "top.txt", fs::perms::owner_read);

  ASSERT_TRUE(unpack()) << failure_;
  EXPECT_EQ((std::set<std::string>{"a/", "a/b/", "a/b/c.txt=deep", "top.txt=top", "x/", "x/y.txt=backslash"}),
            treeOf(target_))
      << "the empty folder entry makes nothing";
  EXPECT_EQ((std::set<std::string>{"outside/", "outside/secret=outside", "target/", "target/a/", "target/a/b/",
                                   "target/a/b/c.txt=deep", "target/top.txt=top", "target/x/",
                                   "target/x/y.txt=backslash"}),
            box());
}

TEST_F(UnzipTest, NamesWithWindowsSeparatorsMakeTheirFolders) {
  craft({{"w\\v\\u.txt", "windows"}, {"w/t.txt", "mixed"}, {"w\\v/s.txt", "both"}, {"folder\\", ""}});
  ASSERT_TRUE(unpack()) << failure_;
  EXPECT_EQ((std::set<std::string>{"w/", "w/t.txt=mixed", "w/v/", "w/v/s.txt=both", "w/v/u.txt=windows"}),
            treeOf(target_));
}

TEST_F(UnzipTest, APackageWithoutEntriesOrWithoutAFolderFails) {
  craft({});
  EXPECT_FALSE(unpack());
  EXPECT_NE(std::string::npos, failure_.find("cannot be opened")) << "minizip finds no end record at offset 0";
  // With a byte in front, as a self-extracting package has, minizip opens it and finds no entries.
  writeFile(archive_, "\x7f" + fileBytes(archive_));
  EXPECT_FALSE(unpack());
  EXPECT_NE(std::string::npos, failure_.find("holds no entries")) << failure_;

  craft({{"a.txt", "a"}});
  UnzipHandler handler(archive_);
  EXPECT_FALSE(handler.extractAll(std::nullopt));
  handler.close();
  handler.close();
  EXPECT_FALSE(handler.extractCurrent(target_.string()));
  EXPECT_FALSE(UnzipHandler((sandbox_.root() / "missing.zip").string()).extractAll(target_.string()));
  EXPECT_FALSE(fs::exists(target_ / "a.txt"));
}

TEST_F(UnzipTest, WithoutATargetThePackageGoesToItsPathWithoutTheExtension) {
  craft({{"a.txt", "a"}});
  UnzipHandler handler(archive_);
  EXPECT_EQ((sandbox_.root() / "package").string(), handler.defaultFolder());
  ASSERT_TRUE(handler.unzipTo(archive_, std::nullopt)) << handler.failure();
  EXPECT_EQ((std::set<std::string>{"a.txt=a"}), treeOf(sandbox_.root() / "package"));
}

// The archive bytes, and where the data of one entry starts (behind its local header).
struct ArchiveBytes {
  std::string bytes;

  static std::uint32_t little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  }
  std::size_t dataOf(const std::string& name) const {
    for (std::size_t at = bytes.find("PK\3\4"); at != std::string::npos; at = bytes.find("PK\3\4", at + 1)) {
      std::uint32_t nameLength = little(bytes, at + 26, 2), extraLength = little(bytes, at + 28, 2);
      if (bytes.compare(at + 30, nameLength, name) == 0) return at + 30 + nameLength + extraLength;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  // Cuts `count` bytes at `at` and moves the central directory's offset in the end record with them.
  void cut(std::size_t at, std::size_t count) {
    bytes.erase(at, count);
    std::size_t end = bytes.size() - 22;
    ASSERT_EQ(0, bytes.compare(end, 4, "PK\5\6"));
    std::uint32_t offset = little(bytes, end + 16, 4) - static_cast<std::uint32_t>(count);
    for (int i = 0; i < 4; ++i) bytes[end + 16 + i] = static_cast<char>(offset >> (8 * i));
  }
};

TEST_F(UnzipTest, ADamagedPackageStopsAtTheDamagedEntryAndKeepsTheEntriesBefore) {
  struct Case {
    const char* what;
    const char* compression;
    std::function<void(ArchiveBytes&)> damage;
    const char* failure;
    bool firstStays;
  };
  const Case cases[] = {
      {"a byte of stored data changed", "-0", [](ArchiveBytes& a) { a.bytes[a.dataOf("second.txt") + 10] ^= 1; },
       "does not match its CRC", true},
      {"the deflated data broken", "-9",
       [](ArchiveBytes& a) { a.bytes.replace(a.dataOf("second.txt"), 8, std::string(8, '\xff')); }, "is damaged",
       true},
      {"the entry's data cut short", "-0", [](ArchiveBytes& a) { a.cut(a.dataOf("second.txt") + 1000, 60000); },
       "is damaged", true},
      {"the entry list damaged after the first entry", "-0",
       [](ArchiveBytes& a) { a.bytes[a.bytes.find("PK\1\2", a.bytes.find("PK\1\2") + 4) + 3] = 9; },
       "entry list", true},
      {"the archive cut in half", "-0", [](ArchiveBytes& a) { a.bytes.resize(a.bytes.size() / 2); },
       "cannot be opened", false},
  };
  writeFile(source_ / "first.txt", "first");
  std::string second;
  while (second.size() < 100000) second += "second entry, line " + std::to_string(second.size()) + "\n";
  writeFile(source_ / "second.txt", second);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(archive_);
    fs::remove_all(target_);
    zipSource({c.compression}, {"first.txt", "second.txt"});
    ArchiveBytes archive{fileBytes(archive_)};
    c.damage(archive);
    writeFile(archive_, archive.bytes);

    EXPECT_FALSE(unpack());
    EXPECT_NE(std::string::npos, failure_.find(c.failure)) << failure_;
    EXPECT_EQ(c.firstStays, treeOf(target_).contains("first.txt=first"));
  }
}

TEST_F(UnzipTest, TheDosTimeIsReadAsLocalTimeAndBecomesTheModificationTime) {
  PinnedTimeZone zone("XST-5");  // five hours east of UTC, no rules file needed
  std::time_t started = std::time(nullptr);
  craft({{"crafted.txt", "c", zjqtest::dosDateTime(2021, 3, 4, 5, 6, 8)}});
  ASSERT_TRUE(unpack()) << failure_;
  struct stat crafted = statOf(target_ / "crafted.txt");
  EXPECT_EQ(1614816368, crafted.st_mtim.tv_sec) << "2021-03-04 00:06:08 UTC";
  EXPECT_GE(crafted.st_atim.tv_sec, started - 1) << "the access time is left as it was";

  // zip writes the time in the zone it runs in: the same zone here.
  writeFile(source_ / "made.txt", "m");
  const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (source_ / "made.txt").c_str(), times, 0));
  fs::remove(archive_);
  zipSource({}, {"made.txt"});
  ASSERT_TRUE(unpack()) << failure_;
  EXPECT_EQ(1600000000, statOf(target_ / "made.txt").st_mtim.tv_sec);
}

TEST_F(UnzipTest, FileModesKeepOnlySafePermissionBits) {
  struct Case {
    const char* name;
    std::uint16_t madeBy;
    std::uint32_t unixMode;  // the upper half of the external attributes on Unix
    std::uint32_t dosAttributes;
    mode_t mode;
  };
  const Case cases[] = {
      {"program", zjqtest::kMadeOnUnix, 0100755, 0, 0755},   {"setuid", zjqtest::kMadeOnUnix, 0104777, 0, 0755},
      {"setgid", zjqtest::kMadeOnUnix, 0102775, 0, 0755},    {"sticky", zjqtest::kMadeOnUnix, 0101777, 0, 0755},
      {"private", zjqtest::kMadeOnUnix, 0100640, 0, 0640},   {"untyped", zjqtest::kMadeOnUnix, 0, 0x20, 0644},
      {"read-only", zjqtest::kMadeOnDos, 0, 0x01, 0644},     {"archived", zjqtest::kMadeOnDos, 0, 0x20, 0644},
  };
  std::vector<CraftedEntry> entries;
  for (const Case& c : cases) entries.push_back({c.name, c.name, zjqtest::dosDateTime(2020, 1, 2, 3, 4, 6), c.madeBy,
                                                 c.unixMode << 16 | c.dosAttributes});
  craft(entries);
  mode_t saved = umask(077);
  bool unpacked = unpack();
  umask(saved);
  ASSERT_TRUE(unpacked) << failure_;
  for (const Case& c : cases) EXPECT_EQ(c.mode, statOf(target_ / c.name).st_mode & 07777) << c.name;

  writeFile(source_ / "tool", "t");
  fs::permissions(source_ / "tool", fs::perms(0750));
  fs::remove(archive_);
  zipSource({}, {"tool"});
  ASSERT_TRUE(unpack()) << failure_;
  EXPECT_EQ(0750u, statOf(target_ / "tool").st_mode & 07777);
}

TEST_F(UnzipTest, HostileEntriesAreRefusedAndNothingIsWrittenOutsideTheTarget) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* failure;
  };
  auto crafted = [this](std::string name, std::uint32_t unixMode = 0) {
    return [this, name, unixMode] {
      craft({{"fine.txt", "fine"},
             {name, "evil", zjqtest::dosDateTime(2020, 1, 2, 3, 4, 6),
              unixMode ? zjqtest::kMadeOnUnix : zjqtest::kMadeOnDos, unixMode << 16}});
    };
  };
  const Case cases[] = {
      {"a step up", crafted("../x"), "refused"},
      {"steps up behind a folder", crafted("a/../../x"), "refused"},
      {"an absolute name", crafted((box_ / "x").string()), "refused"},
      {"a drive letter", crafted("C:\\x"), "refused"},
      {"a step up with a Windows separator", crafted("..\\x"), "refused"},
      {"steps up behind a folder with Windows separators", crafted("a\\..\\..\\x"), "refused"},
      {"an empty step", crafted("a//x"), "refused"},
      {"a step in place", crafted("./x"), "refused"},
      {"a name longer than 260 bytes", crafted(std::string(261, 'n')), "refused"},
      {"a path longer than 259 characters", crafted(std::string(250, 'n')), "refused"},
      {"a link entry", crafted("x", 0120777), "refused"},
      {"a pipe entry", crafted("x", 0010644), "refused"},
      {"a name with a NUL byte",
       [&] {
         crafted("a#x")();
         std::string bytes = fileBytes(archive_);
         for (std::size_t at; (at = bytes.find("a#x")) != std::string::npos;) bytes[at + 1] = '\0';
         writeFile(archive_, bytes);
       },
       "refused"},
      {"a link made by zip",
       [&] {
         fs::create_symlink(outside_ / "secret", source_ / "x");
         zipSource({"-y"}, {"x"});
       },
       "refused"},
      {"a file name that is a link to outside",
       [&] {
         fs::create_directories(target_);
         fs::create_symlink(outside_ / "secret", target_ / "x");
         crafted("x")();
       },
       "error 5"},
      {"a folder name that is a link to outside",
       [&] {
         fs::create_directories(target_);
         fs::create_directory_symlink(outside_, target_ / "sub");
         crafted("sub/x")();
       },
       "error 5"},
  };
  const std::set<std::string> outside{"outside/", "outside/secret=outside"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(archive_);
    fs::remove_all(target_);
    fs::remove_all(source_);
    fs::create_directories(source_);
    c.make();

    EXPECT_FALSE(unpack());
    EXPECT_NE(std::string::npos, failure_.find(c.failure)) << failure_;
    std::set<std::string> left = box();
    for (const std::string& entry : left)
      EXPECT_TRUE(outside.contains(entry) || entry.starts_with("target/")) << entry;
    for (const std::string& entry : outside) EXPECT_TRUE(left.contains(entry)) << entry;
    EXPECT_FALSE(left.contains("target/x=evil"));
  }
}

TEST_F(UnzipTest, TheWrapperLogsTheStartAndTheOutcome) {
  std::string logPath = sandbox_.temp() + "/unzip.log";
  _PLXLoggingService* service = zjqtest::fileLogService("UnzipTest", logPath);
  ASSERT_NE(nullptr, service);
  ZarvoJQZipWrapper::setLoggingService(service);
  craft({{"a/b.txt", "b"}});
  bool unpacked = ZarvoJQZipWrapper::unzipFile(archive_, target_.string());
  std::string missing = (sandbox_.root() / "missing.zip").string();
  bool missingUnpacked = ZarvoJQZipWrapper::unzipFile(missing, target_.string());
  ZarvoJQZipWrapper::setLoggingService(nullptr);
  plxRelease(service);

  EXPECT_TRUE(unpacked);
  EXPECT_FALSE(missingUnpacked);
  EXPECT_EQ((std::set<std::string>{"a/", "a/b.txt=b"}), treeOf(target_));
  using zjqtest::LogLine;
  EXPECT_EQ((std::vector<LogLine>{
                {"[INFO]", "ZarvoJQZipWrapper", "File unzipping Started"},
                {"[INFO]", "ZarvoJQZipWrapper", "File unzipping Completed"},
                {"[INFO]", "ZarvoJQZipWrapper", "File unzipping Started"},
                {"[ERROR]", "ZarvoJQZipWrapper", "the package " + missing + " cannot be opened as a zip archive"},
                {"[ERROR]", "ZarvoJQZipWrapper", "File unzipping Failed"},
            }),
            zjqtest::linesOf(zjqtest::readLogLines(logPath), "ZarvoJQZipWrapper"));
}

}  // namespace
