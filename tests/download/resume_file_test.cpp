// The resume file: its exact bytes, its records and header block, and files that are damaged.
#include "download/engine_files.h"
#include "download/vrmd_file_manager.h"
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using zjqtest::EngineTest;
using zjqtest::fileBytes;

constexpr char kUrl[] = "https://host/pkg/client.zip";

// The six keys of a download of 0x500000 bytes in segments of 2 MiB from a server whose ETag is "x".
ResumeHeaders exampleHeaders() {
  return {{"SERVER_PATH", kUrl},       {"SEGMENT_SIZE", "2097152"},           {"FILE_SIZE", "5242880"},
          {"ETAG", "\"x\""},           {"NO_Of_BYTES_TO_DOWNLOAD", "5242880"}, {"DOWNLOAD_START_ADDRESS", "0"}};
}

// The example's header block, written out by hand from the layout.
const std::string kExampleBlock =
    "<headers>"
    "@START@DOWNLOAD_START_ADDRESS{|}0@END@"
    "@START@ETAG{|}\"x\"@END@"
    "@START@FILE_SIZE{|}5242880@END@"
    "@START@NO_Of_BYTES_TO_DOWNLOAD{|}5242880@END@"
    "@START@SEGMENT_SIZE{|}2097152@END@"
    "@START@SERVER_PATH{|}https://host/pkg/client.zip@END@"
    "</headers>";

class ResumeFileTest : public EngineTest {
 protected:
  // A new download's resume file: created empty, opened, the magic and the header block written.
  void startNew(VRMDFileManager& resume, const ResumeHeaders& headers, std::uint64_t k) {
    std::uint32_t error = 0;
    ASSERT_TRUE(resume.deleteFile());
    ASSERT_TRUE(createFileAt(path(), error));
    ASSERT_TRUE(resume.open(path()));
    ASSERT_TRUE(resume.writeVRMDMetaInfoString());
    ASSERT_TRUE(resume.writeHeaders(headers, k));
  }
  std::string path() const { return at("client.zip.vrmdownload.vrmd"); }
};

TEST_F(ResumeFileTest, TheExampleFileMatchesTheLayoutByteForByte) {
  VRMDFileManager resume;
  startNew(resume, exampleHeaders(), 2);
  std::string expected = "Zarvo_Download_001\n" + std::string(62, '\0') + kExampleBlock;
  ASSERT_EQ(expected.find("<headers>"), 81u);
  EXPECT_EQ(fileBytes(path()), expected) << "before any record";

  ASSERT_TRUE(resume.writeSegmentBytes(0, 0x200000));
  ASSERT_TRUE(resume.writeSegmentBytes(1, 4096));
  expected = std::string("Zarvo_Download_001") +  // 0..17
             "             2097152\n" +            // 18..38: record 0 took the magic's line feed
             "                4096\n" +            // 39..59: record 1
             std::string(21, '\0') +               // 60..80: record 2, never written
             kExampleBlock;                         // 81..
  EXPECT_EQ(fileBytes(path()), expected);

  std::uint32_t count = 7;
  ASSERT_TRUE(resume.readSegmentBytes(0, 0x200000, count));
  EXPECT_EQ(count, 0x200000u);
  ASSERT_TRUE(resume.readSegmentBytes(1, 0x200000, count));
  EXPECT_EQ(count, 4096u);
  ASSERT_TRUE(resume.readSegmentBytes(2, 0x100000, count));
  EXPECT_EQ(count, 0u);
  ResumeHeaders headers;
  ASSERT_TRUE(resume.readHeaders(headers));
  EXPECT_EQ(headers, exampleHeaders());
}

TEST_F(ResumeFileTest, AnExactMultipleLeavesOneEmptySlotBeforeTheHeaders) {
  ResumeHeaders headers = exampleHeaders();
  headers["FILE_SIZE"] = headers["NO_Of_BYTES_TO_DOWNLOAD"] = "4194304";
  VRMDFileManager resume;
  startNew(resume, headers, 0x400000 / 0x200000);
  ASSERT_TRUE(resume.writeSegmentBytes(0, 0x200000));
  ASSERT_TRUE(resume.writeSegmentBytes(1, 0x200000));
  std::string bytes = fileBytes(path());
  EXPECT_EQ(bytes.substr(39, 21), "             2097152\n");
  EXPECT_EQ(bytes.substr(60, 21), std::string(21, '\0'));
  EXPECT_EQ(bytes.find("<headers>"), 81u);
}

TEST_F(ResumeFileTest, AFileOfOnlyTheMagicAndHeadersCountsEverySegmentAsZero) {
  VRMDFileManager resume;
  startNew(resume, exampleHeaders(), 2);
  VRMDFileManager reopened;
  ASSERT_TRUE(reopened.open(path()));
  EXPECT_TRUE(reopened.isValid());
  ResumeHeaders headers;
  ASSERT_TRUE(reopened.readHeaders(headers));
  EXPECT_EQ(headers, exampleHeaders());
  for (std::uint32_t i = 0; i < 3; ++i) {
    std::uint32_t count = 7;
    ASSERT_TRUE(reopened.readSegmentBytes(i, 0x200000, count));
    EXPECT_EQ(count, 0u) << "record " << i << (i == 0 ? ": a line feed and zeros" : ": zeros");
  }
}

TEST_F(ResumeFileTest, RecordsThatCannotBeTrustedCountAsZero) {
  VRMDFileManager resume;
  startNew(resume, exampleHeaders(), 2);
  ASSERT_TRUE(resume.writeSegmentBytes(0, 0x200001));  // above its segment's size
  ASSERT_TRUE(resume.writeSegmentBytes(1, 0xFFFFFFFF));
  std::uint32_t count = 7;
  ASSERT_TRUE(resume.readSegmentBytes(0, 0x200000, count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(fileBytes(path()).substr(39, 21), "          4294967295\n") << "a 32-bit count in full";
  ASSERT_TRUE(resume.readSegmentBytes(1, 0x200000, count));
  EXPECT_EQ(count, 0u);

  ASSERT_TRUE(resume.writeSegmentBytes(2, 0x1000));
  ASSERT_TRUE(resume.readSegmentBytes(2, 0x100000, count));
  EXPECT_EQ(count, 0x1000u) << "the last, shorter segment is measured by its own size";
  ASSERT_TRUE(resume.readSegmentBytes(2, 0x800, count));
  EXPECT_EQ(count, 0u);

  count = 7;
  ASSERT_TRUE(resume.readSegmentBytes(1000, 0x200000, count)) << "a record past the end of the file";
  EXPECT_EQ(count, 0u);
}

TEST_F(ResumeFileTest, DamagedRecordTextIsReadAsFarAsItHoldsDigits) {
  const struct {
    std::string record;
    std::uint32_t count;
  } cases[] = {
      {"                4096\n", 4096},
      {"4096                \n", 4096},
      {"            12ab    \n", 12},
      {"         ---        \n", 0},
      {"                    \n", 0},
      {std::string(1, '\0') + "               4096\n", 0},  // first byte 0: never written
      {"99999999999999999999\n", 0},                  // far above any segment
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.record.size(), 21u);
    writeFile("damaged.vrmd", "Zarvo_Download_001" + c.record);
    VRMDFileManager resume;
    ASSERT_TRUE(resume.open(at("damaged.vrmd")));
    std::uint32_t count = 7;
    ASSERT_TRUE(resume.readSegmentBytes(0, 0x200000, count));
    EXPECT_EQ(count, c.count) << c.record;
  }
}

TEST_F(ResumeFileTest, ValuesHoldingTheBlocksMarkersNeverReadBackAsWritten) {
  const struct {
    const char* key;
    std::string value;
  } cases[] = {
      {"ETAG", "\"a@END@b\""},
      {"ETAG", "\"x\"@END@@START@FILE_SIZE{|}1@END@"},  // would plant a key of its own
      {"ETAG", "\"a</headers>\""},
      {"SERVER_PATH", "https://host/a@END@b.zip"},
      {"SERVER_PATH", "https://host/a</headers>.zip"},
  };
  for (const auto& c : cases) {
    ResumeHeaders written = exampleHeaders();
    written[c.key] = c.value;
    VRMDFileManager resume;
    startNew(resume, written, 2);
    ResumeHeaders back;
    ASSERT_TRUE(resume.readHeaders(back)) << c.value;
    EXPECT_NE(back[c.key], c.value) << "so this file can never match the download that wrote it";
    EXPECT_EQ(back["DOWNLOAD_START_ADDRESS"], "0") << "the entries before it are intact";
  }
  ResumeHeaders markers = exampleHeaders();
  markers["SERVER_PATH"] = "https://host/a@START@b{|}c.zip";
  VRMDFileManager resume;
  startNew(resume, markers, 2);
  ResumeHeaders back;
  ASSERT_TRUE(resume.readHeaders(back));
  EXPECT_EQ(back, markers) << "a start marker or a separator inside a value reads back whole";
}

TEST(ResumeHeaderBlock, ParsesAsTheLayoutSays) {
  const struct {
    std::string text;
    bool answer;
    ResumeHeaders headers;
  } cases[] = {
      {"<headers></headers>", true, {}},
      {"junk<headers>@START@A{|}1@END@</headers>junk", true, {{"A", "1"}}},
      {"<headers>@START@A{|}1@END@@START@A{|}2@END@</headers>", true, {{"A", "2"}}},
      {"<headers>@START@ETAG{|}@END@</headers>", true, {{"ETAG", ""}}},
      {"<headers>@START@A{|}x{|}y@END@</headers>", true, {{"A", "x{|}y"}}},
      {"<headers>@START@A{|}1@END@@START@no separator@END@</headers>", true, {{"A", "1"}}},
      {"<headers>@START@no separator@END@</headers>", true, {{"", ""}}},
      {"<headers>@END@@START@A{|}1@END@</headers>", true, {}},
      {"<headers>@START@A{|}1</headers>", true, {}},
      {"<headers>@START@END@{|}v@END@</headers>", true, {{"END@", "v"}}},
      {"", false, {}},
      {"<headers>", false, {}},
      {"@START@A{|}1@END@</headers>", false, {}},
      {"</headers><headers>", false, {}},
  };
  for (const auto& c : cases) {
    ResumeHeaders headers;
    EXPECT_EQ(VRMDFileManager::parseHeaders(c.text, headers), c.answer) << c.text;
    EXPECT_EQ(headers, c.headers) << c.text;
  }
}

TEST_F(ResumeFileTest, OnlyThisVersionsMagicIsValid) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {{"Zarvo_Download_001\n", true},
               {"Zarvo_Download_002\n", false},
               {"zarvo_Download_001\n", false},
               {"Zarvo_Download_00", false},
               {"", false}};
  for (const auto& c : cases) {
    writeFile("magic.vrmd", c.bytes);
    VRMDFileManager resume;
    ASSERT_TRUE(resume.open(at("magic.vrmd")));
    EXPECT_EQ(resume.isValid(), c.valid) << c.bytes;
  }
}

TEST_F(ResumeFileTest, NothingIsReadOrWrittenBeforeOpen) {
  VRMDFileManager resume;
  std::uint32_t count = 7;
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(resume.writeVRMDMetaInfoString());
  EXPECT_FALSE(resume.isValid());
  EXPECT_FALSE(resume.writeSegmentBytes(0, 1));
  EXPECT_FALSE(resume.readSegmentBytes(0, 0x200000, count));
  EXPECT_EQ(count, 7u);
  EXPECT_FALSE(resume.writeHeaders(exampleHeaders(), 2));
  ResumeHeaders headers;
  EXPECT_FALSE(resume.readHeaders(headers));
  EXPECT_EQ(log.newMessages("[WARN]"),
            (std::vector<std::string>{"writeVRMDMetaInfoString: unintialized. Invalid params",
                                      "VRMDFileManager: unintialized. Invalid params",
                                      "vrmd file manager is not initialized. Hence invalid parameters",
                                      "writeVRMDMetaInfoString: unintialized."}));
  EXPECT_FALSE(resume.open(at("missing.vrmd")));
  EXPECT_EQ(resume.getError().type, ERROR_FILE_SYSTEM);
  EXPECT_EQ(resume.getError().code, 2u);
  EXPECT_TRUE(resume.deleteFile()) << "no file was ever opened";
}

TEST_F(ResumeFileTest, ResetEmptiesTheFileAndDeleteRemovesIt) {
  VRMDFileManager resume;
  startNew(resume, exampleHeaders(), 2);
  ASSERT_TRUE(resume.writeSegmentBytes(1, 4096));
  ASSERT_TRUE(resume.reset());
  EXPECT_EQ(fileBytes(path()), "");
  ASSERT_TRUE(resume.writeVRMDMetaInfoString()) << "open again after the reset";
  EXPECT_TRUE(resume.isValid());

  ASSERT_TRUE(resume.deleteFile());
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_TRUE(resume.deleteFile()) << "already gone";
  EXPECT_FALSE(resume.isValid()) << "closed by the delete";
}

}  // namespace
