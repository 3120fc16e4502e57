#include "serviceclient/symmetric_cipher.h"

#include "serviceclient/service_settings.h"

#include <climits>
#include <optional>

namespace {
constexpr std::size_t kBlockBytes = 16;
}

int SymmetricCipher::init(const RequestKey& key) {
  initialised_ = false;
  context_.reset(EVP_CIPHER_CTX_new());
  if (!context_) return errorCode_ = kCipherNoContext;
  std::optional<EnvelopeIv> iv = envelopeInitialisationVector();
  if (!iv || EVP_CipherInit_ex(context_.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv->data(),
                               encrypt_ ? 1 : 0) != 1)
    return errorCode_ = kCipherInitFailed;
  initialised_ = true;
  return errorCode_ = 0;
}

int SymmetricCipher::run(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                         std::size_t capacity, std::size_t& outputLength) {
  outputLength = 0;
  if (!initialised_ || !context_) return kCipherNotInitialised;
  if (length > INT_MAX - kBlockBytes || capacity < length + kBlockBytes) return kCipherUpdateFailed;
  int updated = 0;
  if (EVP_CipherUpdate(context_.get(), output, &updated, input, static_cast<int>(length)) != 1)
    return kCipherUpdateFailed;
  int finished = 0;
  if (EVP_CipherFinal_ex(context_.get(), output + updated, &finished) != 1) return kCipherFinalFailed;
  outputLength = static_cast<std::size_t>(updated + finished);
  return kCipherDone;
}
