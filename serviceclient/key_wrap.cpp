#include "serviceclient/key_wrap.h"

#include "serviceclient/asymmetric_encryptor.h"
#include "serviceclient/base64.h"
#include "serviceclient/envelope.h"
#include "serviceclient/service_settings.h"
#include "serviceclient/tyx_log.h"
#include "serviceclient/wiped_buffer.h"

int wrapRequestKey(const RequestKey& key, std::string& out) {
  AsymmetricEncryptor encryptor(servicePublicKeyModulusText().c_str(), kPublicKeyExponentText);
  if (encryptor.failed()) {
    tyxLog(kTyxLogError, "Failed to create AsymmetricEncryptor object.");
    return kEnvelopeKeyNotWrapped;
  }
  std::size_t length = encryptor.ciphertextLength(key.size());
  if (length == 0) {
    tyxLog(kTyxLogError, "Failed to get allocation size for the public encryted text.");
    return kEnvelopeNoMemory;
  }
  WipedBuffer wrapped(length);
  if (!wrapped) {
    tyxLog(kTyxLogError, "Failed to allocate memory for the public encryted text.");
    return kEnvelopeNoMemory;
  }
  std::size_t written = encryptor.encrypt(key.data(), key.size(), wrapped.data());
  if (written == 0) {
    tyxLog(kTyxLogError, "Failed to public key encryt the plain request-[%d].", static_cast<int>(written));
    return kEnvelopeKeyNotWrapped;
  }
  out.clear();
  base64Encode(wrapped.data(), written, out);
  return kEnvelopeDone;
}
