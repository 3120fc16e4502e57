// The output file: exact positioned transfers, reads to the end, and the last file error.
#include "download/download_file.h"
#include "tests/download/engine_test_support.h"
#include "tests/download/small_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using zjqtest::EngineTest;
using zjqtest::fileBytes;

class DownloadFileTest : public EngineTest {
 protected:
  // A file of `size` bytes whose byte i is 'a' + i % 26.
  std::string makeFile(const std::string& name, std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    writeFile(name, bytes);
    return bytes;
  }
};

TEST_F(DownloadFileTest, OpeningAMissingFileRecordsAFileSystemError) {
  DownloadFile file;
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(file.open(at("missing")));
  DownloadErrorRecord error = file.getError();
  EXPECT_EQ(error.type, ERROR_FILE_SYSTEM);
  EXPECT_EQ(error.code, 2u);
  EXPECT_EQ(log.newMessages("[ERROR]"),
            std::vector<std::string>{"Failed to init file at " + at("missing") + ". The error code is 2\\n"});
}

TEST_F(DownloadFileTest, ReadAllGivesTheRestOfTheFile) {
  std::string bytes = makeFile("data", 100);
  DownloadFile file;
  ASSERT_TRUE(file.open(at("data")));
  std::string data = "stale";
  ASSERT_TRUE(file.readAll(40, data));
  EXPECT_EQ(data, bytes.substr(40));
  EXPECT_EQ(data.c_str()[60], '\0');
  ASSERT_TRUE(file.readAll(0, data));
  EXPECT_EQ(data, bytes);
  for (std::uint64_t past : {100ull, 101ull, 1ull << 40}) {
    data = "stale";
    EXPECT_TRUE(file.readAll(past, data)) << past;
    EXPECT_EQ(data, "") << past;
  }
}

TEST_F(DownloadFileTest, ASegmentReadThatMeetsTheEndFails) {
  std::string bytes = makeFile("data", 100);
  DownloadFile file;
  ASSERT_TRUE(file.open(at("data")));
  char buffer[21] = {};
  ASSERT_TRUE(file.readSegment(79, buffer, 21));
  EXPECT_EQ(std::string(buffer, 21), bytes.substr(79));
  EXPECT_FALSE(file.readSegment(90, buffer, 21));
  DownloadErrorRecord error = file.getError();
  EXPECT_EQ(error.type, ERROR_FILE_SYSTEM);
  EXPECT_EQ(error.code, 38u) << "end of file";
  EXPECT_EQ(error.message, "Failed to read the segment from the downloaded file");
}

TEST_F(DownloadFileTest, WritesLandAtTheirOffsetsAlsoPastFourGiB) {
  writeFile("out", "");
  DownloadFile file;
  ASSERT_TRUE(file.open(at("out")));
  ASSERT_TRUE(file.writeSegment(3, "def", 3));
  ASSERT_TRUE(file.writeSegment(0, "abc", 3));
  EXPECT_EQ(fileBytes(at("out")), "abcdef");

  constexpr std::uint64_t kFar = (4ull << 30) + 7;
  ASSERT_TRUE(file.writeSegment(kFar, "far", 3));
  char back[3] = {};
  ASSERT_TRUE(file.readSegment(kFar, back, 3));
  EXPECT_EQ(std::string(back, 3), "far");
  ASSERT_TRUE(file.readSegment(0, back, 3));
  EXPECT_EQ(std::string(back, 3), "abc") << "the write past 4 GiB did not wrap onto the start";
  EXPECT_EQ(std::filesystem::file_size(at("out")), kFar + 3);
}

TEST_F(DownloadFileTest, NothingMovesBeforeOpenOrAfterClose) {
  makeFile("data", 10);
  DownloadFile file;
  char buffer[4] = {};
  std::string data;
  EXPECT_TRUE(file.close()) << "nothing open";
  EXPECT_FALSE(file.readAll(0, data));
  EXPECT_FALSE(file.readSegment(0, buffer, 4));
  EXPECT_EQ(file.getError().message, "Failed to read the segment from the downloaded file");
  EXPECT_FALSE(file.writeSegment(0, "abcd", 4));
  EXPECT_EQ(file.getError().message, "Failed to write the segment in the file which is to be downloaded");

  ASSERT_TRUE(file.open(at("data")));
  EXPECT_TRUE(file.open(at("missing"))) << "an open file stays open";
  EXPECT_TRUE(file.readSegment(0, buffer, 4));
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.readSegment(0, buffer, 4));
}

TEST_F(DownloadFileTest, ConcurrentWritersOfTheirOwnRangesMakeTheWholeFile) {
  constexpr int kWriters = 8;
  constexpr int kChunksEach = 64;
  constexpr std::uint32_t kChunk = 512;
  writeFile("out", "");
  DownloadFile file;
  ASSERT_TRUE(file.open(at("out")));
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&file, w] {
      std::string chunk(kChunk, static_cast<char>('A' + w));
      for (int c = 0; c < kChunksEach; ++c)
        EXPECT_TRUE(file.writeSegment(static_cast<std::uint64_t>(c * kWriters + w) * kChunk, chunk.data(), kChunk));
    });
  for (std::thread& writer : writers) writer.join();
  std::string bytes = fileBytes(at("out"));
  ASSERT_EQ(bytes.size(), std::size_t{kWriters} * kChunksEach * kChunk);
  for (std::size_t at = 0; at < bytes.size(); at += kChunk)
    ASSERT_EQ(bytes.substr(at, kChunk), std::string(kChunk, static_cast<char>('A' + (at / kChunk) % kWriters))) << at;
}

TEST_F(DownloadFileTest, AWriteToAFullDiskFailsWithDiskFull) {
  std::filesystem::create_directories(at("disk"));
  std::string out = at("disk/out");
  int result = zjqtest::runOnSmallDisk(at("disk"), [&] {
    std::ofstream(out).flush();
    DownloadFile file;
    if (!file.open(out)) return 10;
    std::string chunk(128 << 10, 'x');  // twice the disk
    if (file.writeSegment(0, chunk.data(), static_cast<std::uint32_t>(chunk.size()))) return 11;
    DownloadErrorRecord error = file.getError();
    if (error.type != ERROR_FILE_SYSTEM || error.code != 112) return 12;
    if (error.message != "Failed to write the segment in the file which is to be downloaded") return 13;
    return 0;
  });
  EXPECT_EQ(result, 0) << "10+: step that failed; " << zjqtest::kSmallDiskRefused << ": no small disk";
}

}  // namespace
