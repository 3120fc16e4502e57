// Segments and the segment pool: ranges, buffers, bounds and the doubling growth.
#include "download/segment_pool.h"
#include "tests/download/engine_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using zjqtest::EngineTest;

TEST(Segment, RangesEndAtTheirLastByteAndOnlySizeZeroIsOpen) {
  const struct {
    std::uint64_t start;
    std::uint32_t size;
    std::uint64_t end;
    bool open;
  } cases[] = {
      {0x1000, 0, 0, true},
      {0x1000, 0x10000, 0x10FFF, false},
      {0, 1, 0, false},  // a real 1-byte segment at offset 0 ends at 0 too
      {7, 1, 7, false},
      {(5ull << 30), 0x200000, (5ull << 30) + 0x1FFFFF, false},
  };
  for (const auto& c : cases) {
    DownloadSegment segment(0, 0, 0);
    segment.resumedBytes = 5;
    segment.setRange(c.start, c.size, 2);
    EXPECT_EQ(segment.end, c.end) << c.start << "+" << c.size;
    EXPECT_EQ(segment.openLength(), c.open) << c.start << "+" << c.size;
    EXPECT_EQ(segment.index, 2);
    EXPECT_EQ(segment.resumedBytes, 5u) << "setRange leaves the progress alone";
  }
}

TEST(Segment, ABufferIsAllocatedOnceAndReleasedWithItsProgress) {
  DownloadSegment segment(0, 0x200000, 0);
  ASSERT_TRUE(segment.allocateBuffer(0));
  ASSERT_TRUE(segment.buffer);
  segment.buffer[0x1FFFFF] = 'z';  // the whole size is there (ASan checks the bound)
  char* first = segment.buffer.get();
  EXPECT_TRUE(segment.allocateBuffer(16));
  EXPECT_EQ(segment.buffer.get(), first) << "a second call keeps the first buffer";

  segment.resumedBytes = 100;
  segment.clearProgress();
  EXPECT_EQ(segment.resumedBytes, 0u);
  EXPECT_TRUE(segment.buffer);
  segment.resumedBytes = 100;
  segment.releaseBuffer();
  EXPECT_EQ(segment.resumedBytes, 0u);
  EXPECT_FALSE(segment.buffer);
}

class SegmentPoolTest : public EngineTest {};

TEST_F(SegmentPoolTest, IndexesPastTheSlotsAreRefusedAndThePoolStaysUsable) {
  SegmentPool pool;
  ASSERT_TRUE(pool.reset(3));
  DownloadSegment* segment = nullptr;
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(pool.createAndGetSegmentFromPool(3, &segment));
  EXPECT_EQ(segment, nullptr);
  EXPECT_FALSE(pool.createAndGetSegmentFromPool(0, nullptr));
  EXPECT_FALSE(pool.freeSegmentInPool(3));
  EXPECT_EQ(log.newMessages("[WARN]"),
            (std::vector<std::string>{"createAndGetSegmentFromPool : index (3) out of bound (3)",
                                      "createAndGetSegmentFromPool: null param",
                                      "freeSegmentInPool : index (3) out of bound (3)"}));

  std::thread other([&pool] {
    DownloadSegment* mine = nullptr;
    EXPECT_TRUE(pool.createAndGetSegmentFromPool(2, &mine)) << "the lock was given back on the refused paths";
  });
  other.join();
  EXPECT_NE(pool.segmentAt(2), nullptr);
  EXPECT_TRUE(pool.freeSegmentInPool(1)) << "an empty slot";
  EXPECT_TRUE(pool.freeSegmentInPool(2));
  EXPECT_EQ(pool.segmentAt(2), nullptr);
}

TEST_F(SegmentPoolTest, ANewSegmentReplacesTheOneInItsSlot) {
  SegmentPool pool;
  ASSERT_TRUE(pool.reset(2));
  DownloadSegment* old = nullptr;
  ASSERT_TRUE(pool.createAndGetSegmentFromPool(1, &old));
  old->setRange(0x200000, 0x200000, 1);
  old->resumedBytes = 9;
  ASSERT_TRUE(old->allocateBuffer(0));

  DownloadSegment* fresh = nullptr;
  ASSERT_TRUE(pool.createAndGetSegmentFromPool(1, &fresh));  // ASan reports the old one if it leaks
  EXPECT_EQ(pool.segmentAt(1), fresh);
  EXPECT_EQ(fresh->start, 0u);
  EXPECT_EQ(fresh->size, 0u);
  EXPECT_EQ(fresh->index, 0);
  EXPECT_EQ(fresh->resumedBytes, 0u);
  EXPECT_FALSE(fresh->buffer);
}

TEST_F(SegmentPoolTest, AGrowingPoolDoublesAndKeepsItsSegments) {
  SegmentPool pool;
  ASSERT_TRUE(pool.reset(1));
  DownloadSegment* segments[6] = {};
  const struct {
    std::uint32_t index;
    std::uint32_t slotsAfter;
  } steps[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {4, 8}, {5, 8}};
  for (const auto& step : steps) {
    ASSERT_TRUE(pool.createNextSegmentInPool(step.index, &segments[step.index])) << step.index;
    segments[step.index]->setRange(step.index * 100u, 100, static_cast<std::int32_t>(step.index));
    EXPECT_EQ(pool.slotCount(), step.slotsAfter) << step.index;
  }
  for (std::uint32_t i = 0; i < 6; ++i) {
    ASSERT_EQ(pool.segmentAt(i), segments[i]) << i;
    EXPECT_EQ(segments[i]->start, i * 100u);
  }
  EXPECT_EQ(pool.segmentAt(6), nullptr);

  zjqtest::EngineLogTail log;
  DownloadSegment* tooFar = nullptr;
  EXPECT_FALSE(pool.createNextSegmentInPool(17, &tooFar)) << "one doubling does not reach it";
  EXPECT_EQ(pool.slotCount(), 16u);
  EXPECT_EQ(log.newMessages("[WARN]"), std::vector<std::string>{"too big index for a basic pool"});
}

TEST_F(SegmentPoolTest, AnEmptyPoolCannotGrow) {
  SegmentPool pool;
  DownloadSegment* segment = nullptr;
  zjqtest::EngineLogTail log;
  EXPECT_FALSE(pool.createNextSegmentInPool(0, &segment));
  EXPECT_EQ(pool.slotCount(), 0u);
  EXPECT_EQ(log.newMessages("[WARN]"), std::vector<std::string>{"too big index for a basic pool"});
  ASSERT_TRUE(pool.reset(4));
  EXPECT_TRUE(pool.createAndGetSegmentFromPool(3, &segment));
  pool.clear();
  EXPECT_EQ(pool.slotCount(), 0u);
  EXPECT_EQ(pool.segmentAt(3), nullptr);
}

// A single stream fills slots while the serializer frees earlier ones and the array moves.
TEST_F(SegmentPoolTest, FillingGrowingAndFreeingFromTwoThreadsIsSafe) {
  constexpr std::uint32_t kSegments = 2000;
  SegmentPool pool;
  ASSERT_TRUE(pool.reset(1));
  std::atomic<std::uint32_t> filled{0};
  std::thread filler([&] {
    for (std::uint32_t i = 0; i < kSegments; ++i) {
      DownloadSegment* segment = nullptr;
      ASSERT_TRUE(pool.createNextSegmentInPool(i, &segment));
      segment->setRange(i, 1, static_cast<std::int32_t>(i));
      filled = i + 1;
    }
  });
  std::uint32_t freed = 0;
  while (freed < kSegments) {
    if (freed < filled.load()) EXPECT_TRUE(pool.freeSegmentInPool(freed++));
    else std::this_thread::yield();
  }
  filler.join();
  EXPECT_EQ(pool.slotCount(), 2048u);
  for (std::uint32_t i = 0; i < kSegments; ++i) ASSERT_EQ(pool.segmentAt(i), nullptr) << i;
}

}  // namespace
