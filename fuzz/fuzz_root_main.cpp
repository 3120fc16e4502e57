// zjq-fuzz-root CERT KEY: writes the code-signature target's trust anchor and its key as PEM files, for
// fuzz/write-seeds to issue the seeds' certificates under.
#include "fuzz/fuzz_root.h"

#include <cstdio>
#include <fstream>

namespace {

std::string privateKeyPem(EVP_PKEY* key) {
  platform::ossl::Bio out(BIO_new(BIO_s_mem()));
  // With no cipher and no passphrase callback, the PEM text comes out unencrypted, so it can be
  // read back without a prompt.
  zjqtest::crafted::require(
      out && PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write the key");
  char* text = nullptr;
  long length = BIO_get_mem_data(out.get(), &text);
  // `text` points into the buffer `out` owns and has no terminating NUL, so the copy takes the
  // explicit length and is made before `out` frees it.
  return std::string(text, static_cast<std::size_t>(length));
}

bool writeText(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out << text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zjq-fuzz-root CERT KEY\n");
    return 2;
  }
  try {
    zjqtest::crafted::Credential root = zjqfuzz::fuzzRoot();
    // The certificate goes first; if it fails, the key file is left untouched, while a failed key
    // write leaves the new certificate behind.
    if (writeText(argv[1], zjqtest::crafted::pemOf(root.certificate.get())) &&
        writeText(argv[2], privateKeyPem(root.key.get())))
      return 0;
    std::fprintf(stderr, "zjq-fuzz-root: cannot write %s or %s\n", argv[1], argv[2]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "zjq-fuzz-root: %s\n", failure.what());
  }
  return 1;
}
