// The vendor service's side of the encrypted envelope: opening a request (unwrapping its key with
// the service's private key) and sealing an answer under that key. OpenSSL only.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendorpeer {

using Bytes = std::vector<std::uint8_t>;
using AesKey = std::array<std::uint8_t, 16>;
using AesIv = std::array<std::uint8_t, 16>;

// Standard base64 with padding, no line breaks; nothing for text that is not that.
std::string base64(const Bytes& bytes);
std::optional<Bytes> unbase64(std::string_view text);

// AES-128-CBC with PKCS #7 padding; nothing when the padding does not check.
Bytes aesCbcEncrypt(std::string_view plain, const AesKey& key, const AesIv& iv);
std::optional<std::string> aesCbcDecrypt(const Bytes& ciphertext, const AesKey& key, const AesIv& iv);

struct OpenedRequest {
  std::string dataText;               // the "data" element's text
  std::string keyText;                // the "key" element's text
  std::string guid;
  std::optional<std::string> replay;  // only when the envelope has the element
  AesKey key{};                       // the unwrapped request key
  std::string plain;                  // the decrypted request document
};

// Opens a request envelope laid out exactly as the client prints it: the declaration
// <?xml version="1.0" encoding="utf-8" standalone="yes" ?>, then "encrypted" with the children
// "data", "key", "guid" and optionally "replay", in that order, one per line indented by four
// spaces, lines ended by LF. Anything else fails with a reason in `error`.
std::optional<OpenedRequest> openRequestEnvelope(std::string_view envelope, EVP_PKEY* serviceKey, const AesIv& iv,
                                                 std::string& error);

// An answer envelope: the declaration, the root and its text children (each only when given).
struct AnswerEnvelope {
  std::string rootName = "encrypted";
  std::optional<std::string> dataText;
  std::optional<std::string> guid;
  std::optional<std::string> replay;
};
std::string answerEnvelopeText(const AnswerEnvelope& answer);

// The answer to a request: `plain` encrypted under the request's key, with the identifiers given.
std::string sealAnswer(std::string_view plain, const AesKey& key, const AesIv& iv,
                       std::optional<std::string> guid = std::nullopt,
                       std::optional<std::string> replay = std::nullopt);

}  // namespace vendorpeer
