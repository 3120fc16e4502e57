#include "runtime/file_version.h"

#include "tests/support/sandbox.h"
#include "tests/support/elf_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct ParseCase {
  const char* text;
  std::uint16_t major, minor, build, revision;
};

TEST(ParseVersionString, FillsUpToFourPieces) {
  const ParseCase cases[] = {
      {"6.4.0.40", 6, 4, 0, 40},
      {"3.4", 3, 4, 0, 0},
      {"1.2.3.4.5", 1, 2, 3, 4},
      {"70000.1.65535.65536", 4464, 1, 65535, 0},
      {"7b.x.12 .", 7, 0, 12, 0},
      {"", 0, 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint16_t major = 9, minor = 9, build = 9, revision = 9;
    ParseVersionString(c.text, major, minor, build, revision);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(build, c.build);
    EXPECT_EQ(revision, c.revision);
  }
}

TEST(FormatVersion, JoinsFourUnsignedNumbers) {
  std::string out = "old";
  FormatVersion(6, 4, 0, 40, out);
  EXPECT_EQ(out, "6.4.0.40");
  FormatVersion(65535, 0, 1, 65535, out);
  EXPECT_EQ(out, "65535.0.1.65535");
}

class FileVersionTest : public ::testing::Test {
 protected:
  std::string version(const std::string& path) {
    std::string out = "left over";
    GetFileVersionString(path, out);
    return out;
  }
  std::string file(const std::string& name) const { return (sandbox_.root() / name).string(); }

  zjqtest::Sandbox sandbox_;
};

TEST_F(FileVersionTest, ReadsStampedFilesAsFourNumbers) {
  std::string program = zjqtest::copyOfElfProgram(file("client"));
  ASSERT_TRUE(zjqtest::stampVersion(program, "6.4.0.40"));
  EXPECT_EQ(version(program), "6.4.0.40");
  ASSERT_TRUE(zjqtest::stampVersion(program, "3.4"));  // a second stamp replaces the first
  EXPECT_EQ(version(program), "3.4.0.0");
  EXPECT_TRUE(zjqtest::runProgram({program})) << "the stamped program still runs";

  // A file of another machine and byte order, which objcopy knows only by its generic format.
  std::ofstream(file("data.bin")) << "data";
  ASSERT_TRUE(zjqtest::runProgram({"objcopy", "-I", "binary", "-O", "elf32-big", file("data.bin"), file("be32")}));
  ASSERT_TRUE(zjqtest::stampVersion(file("be32"), "1.0.0.7"));
  EXPECT_EQ(version(file("be32")), "1.0.0.7");
  EXPECT_FALSE(zjqtest::stampVersion(file("data.bin"), "1.0")) << "not an ELF file";
}

TEST_F(FileVersionTest, FilesWithoutAVersionGiveEmptyText) {
  std::ofstream(file("readme.txt")) << "no ELF file";
  // A version note that holds no number names no version: not "0.0.0.0".
  for (const char* text : {"beta", "x.y.z", ".."}) {
    std::string program = zjqtest::copyOfElfProgram(file(std::string("noted-") + text));
    ASSERT_TRUE(zjqtest::stampVersion(program, text));
    EXPECT_EQ(version(program), "") << text;
  }
  std::string partly = zjqtest::copyOfElfProgram(file("partly"));
  ASSERT_TRUE(zjqtest::stampVersion(partly, "v2.x.7"));
  EXPECT_EQ(version(partly), "0.0.7.0");
  for (const std::string& path :
       {zjqtest::copyOfElfProgram(file("unstamped")), file("readme.txt"), file("missing"), std::string(),
        std::string("\xff\xfe bad UTF-8")})
    EXPECT_EQ(version(path), "") << path;
}

// The tool itself is linked like the programs and the library, so it carries their version.
TEST_F(FileVersionTest, LinkedTargetsCarryTheProductVersion) {
  EXPECT_EQ(version(zjqtest::stampToolPath()), "6.4.0.40");
  std::string library = std::string(ZJQ_BUILD_DIR) + "/updater/libZarvoJQUpdater.so";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << library << " is not built";
  EXPECT_EQ(version(library), "6.4.0.40");
}

}  // namespace
