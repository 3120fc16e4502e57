#include "download/segment_pool.h"

#include "download/engine_log.h"

#include <new>

bool SegmentPool::reset(std::uint32_t count) {
  CriticalSectionHold hold(lock_);
  clear();
  try {
    slots_.resize(count);
  } catch (const std::bad_alloc&) {
    engineLog().warn("", "failed to allocate memory of size (%d) in the segment Pool", static_cast<int>(count));
    return false;
  }
  return true;
}

bool SegmentPool::createAndGetSegmentFromPool(std::uint32_t index, DownloadSegment** out) {
  CriticalSectionHold hold(lock_);
  if (index >= slots_.size()) {
    engineLog().warn("", "createAndGetSegmentFromPool : index (%d) out of bound (%d)", static_cast<int>(index),
                     static_cast<int>(slots_.size()));
    return false;
  }
  if (!out) {
    engineLog().warn("", "createAndGetSegmentFromPool: null param");
    return false;
  }
  return placeNewSegment(index, out);
}

bool SegmentPool::createNextSegmentInPool(std::uint32_t index, DownloadSegment** out) {
  CriticalSectionHold hold(lock_);
  if (index >= slots_.size()) {
    if (!grow(static_cast<std::uint32_t>(2 * slots_.size()))) return false;
    if (index >= slots_.size()) {
      engineLog().warn("", "too big index for a basic pool");
      return false;
    }
  }
  if (!out) {
    engineLog().warn("", "createNextSegmentInPool: null param");
    return false;
  }
  return placeNewSegment(index, out);
}

bool SegmentPool::grow(std::uint32_t count) {
  CriticalSectionHold hold(lock_);
  if (count <= slots_.size()) return true;
  try {
    slots_.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool SegmentPool::freeSegmentInPool(std::uint32_t index) {
  CriticalSectionHold hold(lock_);
  if (index >= slots_.size()) {
    engineLog().warn("", "freeSegmentInPool : index (%d) out of bound (%d)", static_cast<int>(index),
                     static_cast<int>(slots_.size()));
    return false;
  }
  slots_[index].reset();
  return true;
}

void SegmentPool::clear() {
  CriticalSectionHold hold(lock_);
  slots_.clear();
  slots_.shrink_to_fit();
}

std::uint32_t SegmentPool::slotCount() const {
  CriticalSectionHold hold(lock_);
  return static_cast<std::uint32_t>(slots_.size());
}

DownloadSegment* SegmentPool::segmentAt(std::uint32_t index) const {
  CriticalSectionHold hold(lock_);
  return index < slots_.size() ? slots_[index].get() : nullptr;
}

bool SegmentPool::placeNewSegment(std::uint32_t index, DownloadSegment** out) {
  slots_[index].reset();  // the old segment and its buffer go first
  try {
    slots_[index] = std::make_unique<DownloadSegment>(0, 0, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  *out = slots_[index].get();
  return true;
}
