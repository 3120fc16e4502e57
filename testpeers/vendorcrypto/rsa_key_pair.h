// RSA key pairs made on the spot for tests: the service's key and the table-signing key.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace vendorpeer {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

class RsaKeyPair {
 public:
  // A new 2048-bit key with the exponent 65537.
  static RsaKeyPair generate();

  EVP_PKEY* key() const { return key_.get(); }

  // The modulus as 512 lower-case hexadecimal digits, as the client's settings take it.
  std::string modulusHex() const;

  // Writes the private key as PKCS #8 PEM (for the openssl command line); false on failure.
  bool writePrivateKeyPem(const std::string& path) const;

 private:
  explicit RsaKeyPair(EVP_PKEY* key) : key_(key) {}
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

}  // namespace vendorpeer
