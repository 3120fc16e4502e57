// The request key: 16 random bytes made for one request, wiped when the request is over.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::size_t kRequestKeyBytes = 16;

// Wipes itself (OPENSSL_cleanse) when it goes, so every way out of a request leaves no key behind.
class RequestKey {
 public:
  RequestKey() = default;
  ~RequestKey();
  RequestKey(const RequestKey&) = delete;
  RequestKey& operator=(const RequestKey&) = delete;

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kRequestKeyBytes; }

 private:
  std::array<std::uint8_t, kRequestKeyBytes> bytes_{};
};

// Fills the key from OpenSSL's random generator; false when it has no random bytes to give (there is
// no weaker fallback).
bool generateRandomKey(RequestKey& key);

// Sets the 16 bytes to zero.
void wipeRequestKey(RequestKey& key);
