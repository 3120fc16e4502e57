#include "serviceclient/asymmetric_encryptor.h"

#include <crypto++/secblock.h>

#include <cstring>

AsymmetricEncryptor::AsymmetricEncryptor(const char* modulus, const char* exponent) {
  CryptoPP::RSA::PublicKey key;
  key.Initialize(CryptoPP::Integer(modulus), CryptoPP::Integer(exponent));
  if (key.Validate(pool_, 3)) encryptor_.emplace(key);
}

std::size_t AsymmetricEncryptor::ciphertextLength(std::size_t plainLength) const {
  return encryptor_ ? encryptor_->CiphertextLength(plainLength) : 0;
}

std::size_t AsymmetricEncryptor::encrypt(const std::uint8_t* plain, std::size_t length, std::uint8_t* output) {
  std::size_t outputLength = ciphertextLength(length);
  if (outputLength == 0) return 0;
  CryptoPP::SecByteBlock scratch(outputLength);  // wiped when it goes
  try {
    encryptor_->Encrypt(pool_, plain, length, scratch.data());
  } catch (const CryptoPP::Exception&) {
    return 0;
  }
  std::memcpy(output, scratch.data(), outputLength);
  return outputLength;
}
