// AES-128-CBC with PKCS #7 padding under the request key and the envelope's fixed IV (OpenSSL EVP).
#pragma once

#include "platform/signing/openssl_handles.h"
#include "serviceclient/request_key.h"

#include <cstddef>
#include <cstdint>

// Error codes of init.
inline constexpr int kCipherNoContext = -1;     // the cipher context could not be created
inline constexpr int kCipherInitFailed = -2;    // the initialisation failed (a malformed IV included)
// Results of encrypt and decrypt.
inline constexpr int kCipherDone = 0;
inline constexpr int kCipherNotInitialised = -1;
inline constexpr int kCipherUpdateFailed = -2;  // also an output buffer too small for the result
inline constexpr int kCipherFinalFailed = -3;   // padding

using CipherContext = platform::ossl::Handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// One direction of the cipher; the context is freed with the object.
class SymmetricCipher {
 public:
  // 0, or kCipherNoContext / kCipherInitFailed (also kept as errorCode()).
  int init(const RequestKey& key);
  // `output` must have room for `length` + 16 bytes.
  int run(const std::uint8_t* input, std::size_t length, std::uint8_t* output, std::size_t capacity,
          std::size_t& outputLength);
  int errorCode() const { return errorCode_; }

 protected:
  explicit SymmetricCipher(bool encrypt) : encrypt_(encrypt) {}

 private:
  bool encrypt_;
  CipherContext context_;
  bool initialised_ = false;
  int errorCode_ = 0;
};

class SymmetricEncryptor : public SymmetricCipher {
 public:
  SymmetricEncryptor() : SymmetricCipher(true) {}
  int encrypt(const std::uint8_t* input, std::size_t length, std::uint8_t* output, std::size_t capacity,
              std::size_t& outputLength) {
    return run(input, length, output, capacity, outputLength);
  }
};

class SymmetricDecryptor : public SymmetricCipher {
 public:
  SymmetricDecryptor() : SymmetricCipher(false) {}
  int decrypt(const std::uint8_t* input, std::size_t length, std::uint8_t* output, std::size_t capacity,
              std::size_t& outputLength) {
    return run(input, length, output, capacity, outputLength);
  }
};
