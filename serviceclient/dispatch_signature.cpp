#include "serviceclient/dispatch_signature.h"

#include "platform/signing/openssl_handles.h"
#include "serviceclient/dispatch_log.h"
#include "serviceclient/service_settings.h"
#include "serviceclient/wiped_buffer.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <optional>

namespace {

constexpr std::uint8_t kExponent[] = {0x01, 0x00, 0x01};

using BigNumber = platform::ossl::Handle<BIGNUM, BN_free>;
using ParamBuilder = platform::ossl::Handle<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = platform::ossl::Handle<OSSL_PARAM, OSSL_PARAM_free>;
using KeyContext = platform::ossl::Handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// The verification key from its exponent and modulus; null (with the error line) when it cannot be
// built.
platform::ossl::Key verificationKey() {
  ERR_clear_error();  // the codes logged below are this key's
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!builder || !context) {
    dispatchLogError("Failed to allocate memory for rsa.");
    return nullptr;
  }
  BigNumber exponent(BN_bin2bn(kExponent, sizeof kExponent, nullptr));
  if (!exponent) {
    dispatchLogError("Failed create publick key exponent:%lu", ERR_get_error());
    return nullptr;
  }
  std::optional<std::vector<std::uint8_t>> modulusBytes = dispatchVerificationKeyModulus();
  BigNumber modulus(modulusBytes ? BN_bin2bn(modulusBytes->data(), static_cast<int>(modulusBytes->size()), nullptr)
                                 : nullptr);
  if (modulusBytes) OPENSSL_cleanse(modulusBytes->data(), modulusBytes->size());
  if (!modulus) {
    dispatchLogError("Failed create publick key modulus:%lu", ERR_get_error());
    return nullptr;
  }
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get());
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  EVP_PKEY* key = nullptr;
  if (!params || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    dispatchLogError("Failed to allocate memory for rsa.");
    return nullptr;
  }
  return platform::ossl::Key(key);
}

}  // namespace

int sha256Digest(const char* bytes, std::size_t length, Sha256& digest) {
  unsigned int size = 0;
  if (EVP_Digest(bytes, length, digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != digest.size())
    return kDigestFailed;
  return 0;
}

int verifyDispatchTableSignature(const std::vector<std::uint8_t>& signature, const Sha256& digest) {
  platform::ossl::Key key = verificationKey();
  if (!key) return kSignatureUnusable;
  WipedBuffer content(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
  if (!content) {
    dispatchLogError("Failed to allocate memory for the public DTPublicKey.");
    return kSignatureNoMemory;
  }
  KeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr));
  std::size_t length = content.size();
  if (!context || EVP_PKEY_verify_recover_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_verify_recover(context.get(), content.data(), &length, signature.data(), signature.size()) != 1) {
    dispatchLogError("Failed to DT public key decrypt :%lu.", ERR_get_error());
    return kSignatureUnusable;
  }
  if (length != digest.size()) return kSignatureUnusable;
  return std::memcmp(content.data(), digest.data(), digest.size()) == 0 ? kSignatureValid : kSignatureMismatch;
}
