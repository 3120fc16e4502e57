// An atomic value inside a record that is copied while no other thread uses it (the preferences
// are copied when a download is set up; downloader threads change a few fields while it runs).
#pragma once

#include <atomic>

template <typename T>
class CopyableAtomic {
 public:
  CopyableAtomic(T value = T()) : value_(value) {}  // implicit, as the plain field was
  CopyableAtomic(const CopyableAtomic& other) : value_(other.load()) {}
  CopyableAtomic& operator=(const CopyableAtomic& other) {
    store(other.load());
    return *this;
  }
  CopyableAtomic& operator=(T value) {
    store(value);
    return *this;
  }

  T load() const { return value_.load(); }
  void store(T value) { value_.store(value); }
  operator T() const { return load(); }  // implicit, as the plain field was

 private:
  std::atomic<T> value_;
};
