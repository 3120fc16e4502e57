// Building the request envelope.
#include "runtime/xml_helpers.h"
#include "serviceclient/base64.h"
#include "serviceclient/envelope.h"
#include "serviceclient/key_wrap.h"
#include "serviceclient/request_ids.h"
#include "serviceclient/symmetric_cipher.h"
#include "serviceclient/tyx_log.h"
#include "serviceclient/wiped_buffer.h"

#include <tinyxml.h>

namespace {

// `out` becomes the base64 of the AES ciphertext of `plain`.
int encryptToDataText(const std::string& plain, const RequestKey& key, std::string& out) {
  std::size_t size = plain.size() + 32;
  WipedBuffer ciphertext(size);
  if (!ciphertext) {
    tyxLog(kTyxLogInfo, "Failed to allocate memory of size:%u.", static_cast<unsigned>(size));
    return kEnvelopeNotBuilt;
  }
  SymmetricEncryptor encryptor;
  if (encryptor.init(key) != 0) {
    tyxLog(kTyxLogInfo, "Failed to init SymmetricEncryptor:%d.", encryptor.errorCode());
    return kEnvelopeNotBuilt;
  }
  std::size_t length = 0;
  int result = encryptor.encrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                                 ciphertext.data(), ciphertext.size(), length);
  if (result != kCipherDone) {
    tyxLog(kTyxLogInfo, "Failed to encrypt enigma request xml using SymmetricEncryptor:%d.", result);
    return kEnvelopeNotBuilt;
  }
  out.clear();
  base64Encode(ciphertext.data(), length, out);
  return kEnvelopeDone;
}

// The "encrypted" document with its four (or three) children, printed by TinyXML.
int printEnvelope(const std::string& dataText, const std::string& keyText, std::string& envelope) {
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", "yes"));
  TiXmlNode* root = document.LinkEndChild(new TiXmlElement("encrypted"));
  if (!AddChildElement(root, "data", nullptr, dataText.c_str())) {
    tyxLog(kTyxLogInfo, "Failed to generate encrypted request XML, couldn't add encrypted request");
    return kEnvelopeNotBuilt;
  }
  if (!AddChildElement(root, "key", nullptr, keyText.c_str())) {
    tyxLog(kTyxLogInfo, "Failed to generate encrypted request XML, couldn't add Symmertic Encryption Key.");
    return kEnvelopeNotBuilt;
  }
  UploadIds ids = GetOrCreateUploadIds();
  if (!AddChildElement(root, "guid", nullptr, ids.clientId.c_str()) ||
      (!ids.replayId.empty() && !AddChildElement(root, "replay", nullptr, ids.replayId.c_str()))) {
    tyxLog(kTyxLogInfo, "Failed to generate guid request XML, couldn't add guid.");
    return kEnvelopeNotBuilt;
  }
  TiXmlPrinter printer;
  document.Accept(&printer);
  envelope = printer.CStr();
  return kEnvelopeDone;
}

int GenerateLMEncryptedReqXML(const std::string& plain, const RequestKey& key, std::string& envelope) {
  if (plain.empty()) {
    tyxLog(kTyxLogInfo, "Invalid paramters for GenerateLMEncryptedReqXML.");
    return kEnvelopeNotBuilt;
  }
  std::string dataText;
  if (int result = encryptToDataText(plain, key, dataText)) return result;
  std::string keyText;
  if (int result = wrapRequestKey(key, keyText)) return result;
  return printEnvelope(dataText, keyText, envelope);
}

}  // namespace

int encryptRequest(RequestKey& key, const std::string& plain, std::string& envelope) {
  if (!generateRandomKey(key)) {
    tyxLog(kTyxLogError, "Failed to generate a random request key.");
    return kEnvelopeNotBuilt;
  }
  return GenerateLMEncryptedReqXML(plain, key, envelope);
}
