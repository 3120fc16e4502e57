// RSAES-OAEP with SHA-1 (MGF1 with SHA-1, empty label) under an RSA public key given as hexadecimal
// texts (Crypto++).
#pragma once

#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <cstddef>
#include <cstdint>
#include <optional>

class AsymmetricEncryptor {
 public:
  // Both texts "0x" and hexadecimal digits. A key whose modulus and exponent are not both odd and
  // above 1, with the exponent below the modulus, leaves the encryptor absent.
  AsymmetricEncryptor(const char* modulus, const char* exponent);

  bool failed() const { return !encryptor_; }

  // The ciphertext length for `plainLength` bytes (the modulus length); 0 without an encryptor.
  std::size_t ciphertextLength(std::size_t plainLength) const;

  // Encrypts `length` bytes into `output` (ciphertextLength bytes); answers the output length, 0
  // without an encryptor or when the encryption fails.
  std::size_t encrypt(const std::uint8_t* plain, std::size_t length, std::uint8_t* output);

 private:
  using Encryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Encryptor;

  CryptoPP::AutoSeededRandomPool pool_;  // seeded with 32 bytes from the system at construction
  std::optional<Encryptor> encryptor_;
};
