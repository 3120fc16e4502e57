#include "testpeers/vendorcrypto/service_envelope.h"

#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace vendorpeer {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n";
constexpr std::string_view kIndent = "    ";

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct KeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

std::optional<Bytes> aesCbc(const std::uint8_t* input, std::size_t length, const AesKey& key, const AesIv& iv,
                            bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  Bytes output(length + 16);
  int updated = 0;
  int finished = 0;
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(context.get(), output.data(), &updated, input, static_cast<int>(length)) != 1 ||
      EVP_CipherFinal_ex(context.get(), output.data() + updated, &finished) != 1)
    return std::nullopt;
  output.resize(static_cast<std::size_t>(updated + finished));
  return output;
}

// The request key from its RSA-OAEP (SHA-1, MGF1 with SHA-1, empty label) wrapping.
std::optional<AesKey> unwrapKey(const Bytes& wrapped, EVP_PKEY* serviceKey) {
  std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new(serviceKey, nullptr));
  Bytes plain(static_cast<std::size_t>(EVP_PKEY_get_size(serviceKey)));
  std::size_t length = plain.size();
  if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_decrypt(context.get(), plain.data(), &length, wrapped.data(), wrapped.size()) != 1 ||
      length != AesKey().size())
    return std::nullopt;
  AesKey key{};
  std::copy(plain.begin(), plain.begin() + static_cast<long>(length), key.begin());
  return key;
}

// Reads the line "<indent><name>text</name>\n" at `text`'s start; nothing when it is not there.
std::optional<std::string> takeElementLine(std::string_view& text, std::string_view indent, std::string_view name) {
  std::string open = std::string(indent) + "<" + std::string(name) + ">";
  std::string close = "</" + std::string(name) + ">\n";
  if (!text.starts_with(open)) return std::nullopt;
  std::size_t end = text.find(close, open.size());
  if (end == std::string_view::npos) return std::nullopt;
  std::string value(text.substr(open.size(), end - open.size()));
  if (value.find_first_of("<>&\n") != std::string::npos) return std::nullopt;
  text.remove_prefix(end + close.size());
  return value;
}

bool takeLine(std::string_view& text, std::string_view line) {
  if (!text.starts_with(line)) return false;
  text.remove_prefix(line.size());
  return true;
}

}  // namespace

std::string base64(const Bytes& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<Bytes> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  Bytes bytes(text.size() / 4 * 3);
  int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  bytes.resize(static_cast<std::size_t>(length) - padding);  // EVP_DecodeBlock counts the padding as zero bytes
  return bytes;
}

Bytes aesCbcEncrypt(std::string_view plain, const AesKey& key, const AesIv& iv) {
  std::optional<Bytes> ciphertext =
      aesCbc(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), key, iv, true);
  if (!ciphertext) throw std::runtime_error("AES-128-CBC encryption failed");
  return *ciphertext;
}

std::optional<std::string> aesCbcDecrypt(const Bytes& ciphertext, const AesKey& key, const AesIv& iv) {
  std::optional<Bytes> plain = aesCbc(ciphertext.data(), ciphertext.size(), key, iv, false);
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

std::optional<OpenedRequest> openRequestEnvelope(std::string_view envelope, EVP_PKEY* serviceKey, const AesIv& iv,
                                                 std::string& error) {
  OpenedRequest request;
  std::string_view text = envelope;
  std::optional<std::string> data, key, guid;
  if (!takeLine(text, kDeclaration) || !takeLine(text, "<encrypted>\n") ||
      !(data = takeElementLine(text, kIndent, "data")) || !(key = takeElementLine(text, kIndent, "key")) ||
      !(guid = takeElementLine(text, kIndent, "guid"))) {
    error = "not a request envelope: " + std::string(envelope);
    return std::nullopt;
  }
  request.replay = takeElementLine(text, kIndent, "replay");
  if (text != "</encrypted>\n") {
    error = "unexpected text after the envelope's children: " + std::string(text);
    return std::nullopt;
  }
  request.dataText = *data;
  request.keyText = *key;
  request.guid = *guid;
  std::optional<Bytes> wrapped = unbase64(request.keyText);
  std::optional<AesKey> requestKey = wrapped ? unwrapKey(*wrapped, serviceKey) : std::nullopt;
  if (!requestKey) {
    error = "the request key does not unwrap with the service key";
    return std::nullopt;
  }
  request.key = *requestKey;
  std::optional<Bytes> ciphertext = unbase64(request.dataText);
  std::optional<std::string> plain = ciphertext ? aesCbcDecrypt(*ciphertext, request.key, iv) : std::nullopt;
  if (!plain) {
    error = "the request data does not decrypt with the request key";
    return std::nullopt;
  }
  request.plain = *plain;
  return request;
}

std::string answerEnvelopeText(const AnswerEnvelope& answer) {
  std::string text(kDeclaration);
  text += "<" + answer.rootName + ">\n";
  auto child = [&text](const char* name, const std::optional<std::string>& value) {
    if (value) text += std::string(kIndent) + "<" + name + ">" + *value + "</" + name + ">\n";
  };
  child("data", answer.dataText);
  child("guid", answer.guid);
  child("replay", answer.replay);
  text += "</" + answer.rootName + ">\n";
  return text;
}

std::string sealAnswer(std::string_view plain, const AesKey& key, const AesIv& iv, std::optional<std::string> guid,
                       std::optional<std::string> replay) {
  return answerEnvelopeText({"encrypted", base64(aesCbcEncrypt(plain, key, iv)), std::move(guid), std::move(replay)});
}

}  // namespace vendorpeer
