/*
 * Checks that readPackageNoteVersion finds the version in an ELF package note, and that it reports
 * missing, malformed and damaged input without inventing one. The fixture builds its samples with
 * objcopy, which has to be runnable: genericElf wraps plain bytes in an object of a chosen class
 * and byte order, withNote adds the note section in place, and the returned path goes to the
 * reader. The note bytes come from packageNoteBytes, the writer that belongs to the reader. The
 * last test therefore compares that writer with literal bytes, so a layout mistake shared by both
 * sides would still show.
 */
#include "platform/files/elf_note.h"

#include "platform/base/win_error.h"
#include "tests/support/sandbox.h"
#include "tests/support/elf_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using platform::PackageNoteStatus;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ElfNoteTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (sandbox_.root() / name).string(); }

  // A small relocatable ELF file of objcopy's generic format `target` (e.g. "elf32-big").
  std::string genericElf(const std::string& name, const std::string& target) const {
    std::string data = path(name + ".bin");
    writeAll(data, "payload bytes");
    std::string elf = path(name);
    // The input format "binary" makes objcopy take the data file as raw bytes, so one payload
    // serves for any output format. The check is not fatal, and the path is returned even when
    // objcopy fails.
    EXPECT_TRUE(zjqtest::runProgram({"objcopy", "-I", "binary", "-O", target, data, elf}));
    return elf;
  }

  // `file` with a package note whose payload is `json`; `target` names a generic ELF format.
  std::string withNote(const std::string& file, const std::string& json, const std::string& target = "") const {
    std::string note = path("note.bin");
    // The note has to use the byte order of the file that receives it: "elf32-big" ends in "-big"
    // and gets big-endian words, while "elf64-little" gets little-endian ones. The default empty
    // target also means little-endian, which fits program copies on a little-endian host.
    writeAll(note, platform::packageNoteBytes(json, target.ends_with("-big")));
    std::vector<std::string> objcopy = {"objcopy"};
    // Naming the format for both input and output keeps the object's class and byte order. A real
    // program is left to objcopy's own detection.
    if (!target.empty()) objcopy.insert(objcopy.end(), {"-I", target, "-O", target});
    // With a single file operand objcopy rewrites that file in place, which is why the path passed
    // in is also the path returned.
    objcopy.insert(objcopy.end(), {"--add-section", ".note.package=" + note, file});
    EXPECT_TRUE(zjqtest::runProgram(objcopy));
    return file;
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(ElfNoteTest, ReadsTheNoteOfAProgram) {
  std::string program = zjqtest::copyOfElfProgram(path("program"));
  // Read once before the note is added, so that the version found afterwards can only come from
  // the added note.
  EXPECT_EQ(platform::readPackageNoteVersion(program).status, PackageNoteStatus::Missing);
  withNote(program, R"({"type":"zarvojq","version":"6.4.0.40"})");
  platform::PackageNoteVersion note = platform::readPackageNoteVersion(program);
  EXPECT_EQ(note.status, PackageNoteStatus::Found);
  EXPECT_EQ(note.version, "6.4.0.40");
}

TEST_F(ElfNoteTest, ReadsEveryClassAndByteOrder) {
  // The four formats cover both header layouts, 52 bytes for 32-bit and 64 bytes for 64-bit files,
  // each in both byte orders. The format name doubles as the file name, so the samples do not
  // overwrite each other.
  for (const char* target : {"elf32-little", "elf32-big", "elf64-little", "elf64-big"}) {
    SCOPED_TRACE(target);
    std::string elf = withNote(genericElf(target, target), R"({"version":"1.2.3.4"})", target);
    platform::PackageNoteVersion note = platform::readPackageNoteVersion(elf);
    EXPECT_EQ(note.status, PackageNoteStatus::Found);
    EXPECT_EQ(note.version, "1.2.3.4");
  }
}

TEST_F(ElfNoteTest, FilesWithoutAnElfNoteHaveNoVersion) {
  writeAll(path("text"), "just some text, long enough to look at a header of sixty-four bytes or more");
  // The literal is split because a hex escape takes every hex digit that follows, and E is one.
  // The file is just the four magic bytes, so it passes a look at the magic but has no header
  // behind it.
  writeAll(path("magic-only"), "\x7f" "ELF");
  for (const std::string& file : {path("text"), path("magic-only"), path("missing"), sandbox_.root().string()})
    EXPECT_EQ(platform::readPackageNoteVersion(file).status, PackageNoteStatus::Missing) << file;
}

TEST_F(ElfNoteTest, PayloadsWithoutAVersionStringAreMalformed) {
  struct Case {
    const char* json;
    PackageNoteStatus status;
    const char* version;
  };
  const Case cases[] = {
      {R"({"type":"rpm","version":"1.\u0032.3"})", PackageNoteStatus::Found, "1.2.3"},
      {R"( { "os" : ["a", {"version": "9"}], "version" : "5.6" } )", PackageNoteStatus::Found, "5.6"},
      {R"({"type":"rpm"})", PackageNoteStatus::Malformed, ""},
      {R"({"nested":{"version":"9.9"}})", PackageNoteStatus::Malformed, ""},
      {R"({"version":6})", PackageNoteStatus::Malformed, ""},
      {R"({"version":""})", PackageNoteStatus::Malformed, ""},
      {R"({"version":"1.0")", PackageNoteStatus::Malformed, ""},
      {"not json", PackageNoteStatus::Malformed, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The counter gives each case its own program copy, p0, p1 and so on, so each file holds
    // exactly the one note under test.
    std::string file = withNote(zjqtest::copyOfElfProgram(path("p" + std::to_string(index++))), c.json);
    platform::setLastError(0);
    platform::PackageNoteVersion note = platform::readPackageNoteVersion(file);
    EXPECT_EQ(note.status, c.status);
    EXPECT_EQ(note.version, c.version);
    if (c.status == PackageNoteStatus::Malformed) {
      EXPECT_EQ(platform::lastError(), platform::kErrorInvalidData);
    }
  }
}

// Cut and damaged files are outside input: every read must stay inside the file (the sanitizers
// watch), and a damaged file never yields a version it does not hold.
TEST_F(ElfNoteTest, SurvivesTruncatedAndCorruptedFiles) {
  // Two formats are enough to cover both classes and both byte orders. Each sample of n bytes
  // costs n cut files and 3n damaged ones, so 1000 bytes already mean 4000 writes and reads; a
  // small sample keeps this affordable.
  for (const char* target : {"elf32-big", "elf64-little"}) {
    SCOPED_TRACE(target);
    std::string elf = withNote(genericElf(target, target), R"({"version":"3.1.4.1"})", target);
    const std::string original = readAll(elf);
    std::string damaged = path("damaged");
    for (std::size_t length = 0; length < original.size(); ++length) {
      writeAll(damaged, original.substr(0, length));
      platform::PackageNoteVersion note = platform::readPackageNoteVersion(damaged);
      // A cut may spare everything the reader needs, so Found is allowed, but only with the exact
      // version.
      EXPECT_TRUE(note.status != PackageNoteStatus::Found || note.version == "3.1.4.1") << length;
    }
    for (std::size_t at = 0; at < original.size(); ++at) {
      // The values are a zero byte, the largest signed byte and a byte with all bits set, which
      // push size and offset fields to extremes.
      for (unsigned char value : {0x00, 0x7f, 0xff}) {
        std::string bytes = original;
        bytes[at] = static_cast<char>(value);
        writeAll(damaged, bytes);
        platform::PackageNoteVersion note = platform::readPackageNoteVersion(damaged);
        // The damaged byte can lie inside the version text itself, so another version is a
        // legitimate answer here and only an empty one is ruled out.
        if (note.status == PackageNoteStatus::Found) {
          EXPECT_FALSE(note.version.empty()) << at;
        }
      }
    }
  }
}

TEST(PackageNoteBytes, LaysOutOneNoteInEitherByteOrder) {
  const std::string little = platform::packageNoteBytes("{}", false);
  // The words are the name size 4 ("FDO" and its NUL), the payload size 3 ("{}" and its NUL) and
  // the type 0xcafe1a7e. Name and payload follow, with one zero byte to reach a multiple of four:
  // 12 + 4 + 4 = 20. The length is passed because the literal contains NULs, and the literal is
  // split because F would extend the escape \xca.
  EXPECT_EQ(little, std::string("\x04\0\0\0\x03\0\0\0\x7e\x1a\xfe\xca" "FDO\0{}\0\0", 20));
  const std::string big = platform::packageNoteBytes("{}", true);
  // Only the three words change their byte order; name, payload and padding are the same bytes in
  // both.
  EXPECT_EQ(big, std::string("\0\0\0\x04\0\0\0\x03\xca\xfe\x1a\x7e" "FDO\0{}\0\0", 20));
}

}  // namespace
