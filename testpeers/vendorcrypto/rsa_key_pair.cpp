#include "testpeers/vendorcrypto/rsa_key_pair.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace vendorpeer {

RsaKeyPair RsaKeyPair::generate() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (!key) throw std::runtime_error("RSA key generation failed");
  return RsaKeyPair(key);
}

std::string RsaKeyPair::modulusHex() const {
  BIGNUM* modulus = nullptr;
  if (EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N, &modulus) != 1) return {};
  char* hex = BN_bn2hex(modulus);
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(modulus);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool RsaKeyPair::writePrivateKeyPem(const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return false;
  bool written = PEM_write_PrivateKey(file, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(file) == 0 && written;
}

}  // namespace vendorpeer
