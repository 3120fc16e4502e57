// A zeroed heap buffer that is wiped (OPENSSL_cleanse) before it is freed; empty when the memory
// could not be had.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class WipedBuffer {
 public:
  explicit WipedBuffer(std::size_t size) : bytes_(new (std::nothrow) std::uint8_t[size]()), size_(bytes_ ? size : 0) {}
  ~WipedBuffer() {
    if (bytes_) OPENSSL_cleanse(bytes_.get(), size_);
  }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;

  explicit operator bool() const { return bytes_ != nullptr; }
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};
