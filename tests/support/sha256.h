// The SHA-256 of a file or of bytes in memory, as lower-case hex, for comparing downloads with what
// was served; the SHA-1 of bytes, as packages are checked.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zjqtest {

class Digest {
 public:
  explicit Digest(const EVP_MD* algorithm = EVP_sha256()) : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1)
      throw std::runtime_error("no digest context");
  }
  void add(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", digest[i]);
      text += pair;
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

inline std::string sha256Of(std::string_view bytes) {
  Digest sha;
  sha.add(bytes);
  return sha.hex();
}

inline std::string sha1Of(std::string_view bytes) {
  Digest sha(EVP_sha1());
  sha.add(bytes);
  return sha.hex();
}

// "missing" when the file cannot be read.
inline std::string sha256OfFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return "missing";
  Digest sha;
  std::string buffer(1 << 20, '\0');
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;)
    sha.add(std::string_view(buffer.data(), got));
  return sha.hex();
}

}  // namespace zjqtest
