// Signing dispatch tables as the vendor does: RSA with PKCS #1 v1.5 signature padding (block type 1)
// around the raw SHA-256 digest of the signed bytes, no DigestInfo, in base64. OpenSSL only.
#pragma once

#include "testpeers/vendorcrypto/service_envelope.h"

#include <openssl/evp.h>

#include <array>
#include <string>
#include <string_view>

namespace vendorpeer {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::string_view bytes);

// The raw signature of `signedBytes` with `signingKey`; throws when OpenSSL fails.
Bytes signDispatchBytes(std::string_view signedBytes, EVP_PKEY* signingKey);

// How the file around the signed table is laid out.
struct DispatchFileLayout {
  std::string infoVersion = "1";
  bool signatureFirst = false;  // "DTSignature" before "DispatchTable"
  std::string lineEnd = "\n";
};

// A complete "dispatchtable.xml": the declaration, the root "DispatchInfo" holding `tableElement`
// (the text from "<DispatchTable" to "</DispatchTable>", which is what is signed) and "DTSignature".
std::string signedDispatchTableFile(std::string_view tableElement, EVP_PKEY* signingKey,
                                    const DispatchFileLayout& layout = {});

}  // namespace vendorpeer
