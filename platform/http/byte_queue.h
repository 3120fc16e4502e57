// The received body bytes of one request, between the transfer thread that appends them and the
// reader that takes them. Fixed-size blocks, reused, so a long download allocates little.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace platform::http {

class ByteQueue {
 public:
  void append(const char* data, std::size_t length);

  // Copies up to `length` bytes to `out` and removes them; answers how many.
  std::size_t take(char* out, std::size_t length);

  std::size_t size() const { return size_; }

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t begin = 0;  // first unread byte
    std::size_t end = 0;    // one past the last written byte
  };
  Block freshBlock();

  std::deque<Block> blocks_;
  std::vector<Block> spares_;
  std::size_t size_ = 0;
};

}  // namespace platform::http
