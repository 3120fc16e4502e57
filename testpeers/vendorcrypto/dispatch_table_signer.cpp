#include "testpeers/vendorcrypto/dispatch_table_signer.h"

#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace vendorpeer {

namespace {
struct KeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
}  // namespace

Digest sha256(std::string_view bytes) {
  Digest digest{};
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

Bytes signDispatchBytes(std::string_view signedBytes, EVP_PKEY* signingKey) {
  Digest digest = sha256(signedBytes);
  std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new(signingKey, nullptr));
  Bytes signature(static_cast<std::size_t>(EVP_PKEY_get_size(signingKey)));
  std::size_t length = signature.size();
  // No signature digest is set, so the padding goes around the 32 digest bytes themselves.
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_sign(context.get(), signature.data(), &length, digest.data(), digest.size()) != 1)
    throw std::runtime_error("RSA signing failed");
  signature.resize(length);
  return signature;
}

std::string signedDispatchTableFile(std::string_view tableElement, EVP_PKEY* signingKey,
                                    const DispatchFileLayout& layout) {
  const std::string& eol = layout.lineEnd;
  std::string signature = "<DTSignature>" + base64(signDispatchBytes(tableElement, signingKey)) + "</DTSignature>";
  std::string table(tableElement);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + eol;
  text += "<DispatchInfo version=\"" + layout.infoVersion + "\">" + eol;
  text += (layout.signatureFirst ? signature : table) + eol;
  text += (layout.signatureFirst ? table : signature) + eol;
  text += "</DispatchInfo>" + eol;
  return text;
}

}  // namespace vendorpeer
