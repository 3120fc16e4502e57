// The segments of one download by index. It is sized once for a download of known length and grows
// by doubling for a single stream whose segments are carved while it runs. Every operation holds
// the pool's lock: segments are made by the manager and the download jobs and freed by the
// serialization thread, and a growth moves the slot array.
#pragma once

#include "download/critical_section.h"
#include "download/download_segment.h"

#include <cstdint>
#include <memory>
#include <vector>

class SegmentPool {
 public:
  SegmentPool() = default;
  SegmentPool(const SegmentPool&) = delete;
  SegmentPool& operator=(const SegmentPool&) = delete;

  // Destroys every segment and makes `count` empty slots.
  bool reset(std::uint32_t count);

  // Puts a new segment (0, 0, 0) in slot `index`, destroying the one there, and hands it out
  // (owned by the pool). False for an index past the slots or no `out`.
  bool createAndGetSegmentFromPool(std::uint32_t index, DownloadSegment** out);

  // As createAndGetSegmentFromPool, but an index past the slots first doubles them once.
  bool createNextSegmentInPool(std::uint32_t index, DownloadSegment** out);

  // Makes the pool `count` slots long, keeping its segments (callers only grow it).
  bool grow(std::uint32_t count);

  // Destroys the segment of slot `index`; an empty slot answers true.
  bool freeSegmentInPool(std::uint32_t index);

  // Destroys every segment; no slots are left.
  void clear();

  std::uint32_t slotCount() const;
  // The segment of slot `index`, or null (owned by the pool).
  DownloadSegment* segmentAt(std::uint32_t index) const;

 private:
  bool placeNewSegment(std::uint32_t index, DownloadSegment** out);

  mutable CriticalSection lock_;
  std::vector<std::unique_ptr<DownloadSegment>> slots_;
};
