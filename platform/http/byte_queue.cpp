#include "platform/http/byte_queue.h"

#include <algorithm>
#include <cstring>

namespace platform::http {
namespace {
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kMaxSpares = 4;
}  // namespace

ByteQueue::Block ByteQueue::freshBlock() {
  if (spares_.empty()) return Block{std::make_unique<char[]>(kBlockSize)};
  Block block = std::move(spares_.back());
  spares_.pop_back();
  block.begin = block.end = 0;
  return block;
}

void ByteQueue::append(const char* data, std::size_t length) {
  size_ += length;
  while (length > 0) {
    if (blocks_.empty() || blocks_.back().end == kBlockSize) blocks_.push_back(freshBlock());
    Block& tail = blocks_.back();
    std::size_t part = std::min(length, kBlockSize - tail.end);
    std::memcpy(tail.bytes.get() + tail.end, data, part);
    tail.end += part;
    data += part;
    length -= part;
  }
}

std::size_t ByteQueue::take(char* out, std::size_t length) {
  std::size_t taken = 0;
  while (taken < length && !blocks_.empty()) {
    Block& head = blocks_.front();
    std::size_t part = std::min(length - taken, head.end - head.begin);
    std::memcpy(out + taken, head.bytes.get() + head.begin, part);
    head.begin += part;
    taken += part;
    if (head.begin < head.end) continue;
    if (blocks_.size() == 1) {
      head.begin = head.end = 0;  // the block being written: start it afresh
      break;
    }
    if (spares_.size() < kMaxSpares) spares_.push_back(std::move(head));
    blocks_.pop_front();
  }
  size_ -= taken;
  return taken;
}

}  // namespace platform::http
