// Decoding the answer envelope.
#include "runtime/xml_helpers.h"
#include "serviceclient/base64.h"
#include "serviceclient/envelope.h"
#include "serviceclient/request_ids.h"
#include "serviceclient/symmetric_cipher.h"
#include "serviceclient/tyx_log.h"
#include "serviceclient/wiped_buffer.h"

#include <tinyxml.h>

#include <cstring>
#include <vector>

namespace {

constexpr char kRootPrefix[] = "encrypted";
constexpr char kWhitespace[] = "\t\n\v\f\r ";

void trimWhitespace(std::string& text) {
  std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(kWhitespace) + 1);
  text.erase(0, first);
}

// Stores the answer's non-empty "guid" and "replay".
void saveAnswerIds(const TiXmlElement* root) {
  UploadIds ids;
  GetChildElementText(root, "guid", ids.clientId);
  GetChildElementText(root, "replay", ids.replayId);
  if (!ids.clientId.empty() || !ids.replayId.empty()) SaveUploadIds(ids);
}

int decryptDataText(std::string dataText, const RequestKey& key, std::string& plain) {
  trimWhitespace(dataText);
  if (dataText.empty()) {
    tyxLog(kTyxLogError, "Got empty enigma base 64 data value.");
    return kEnvelopeNotUsable;
  }
  std::vector<std::uint8_t> ciphertext;
  if (base64Decode(dataText.c_str(), dataText.size(), ciphertext) == 0) {
    tyxLog(kTyxLogError, "Failed to base64 decode of enigma xml response.");
    return kEnvelopeNotUsable;
  }
  std::size_t size = ciphertext.size() + 17;
  WipedBuffer plainBytes(size);
  if (!plainBytes) {
    tyxLog(kTyxLogError, "Failed to allocate memory for plainResponseData -[%d].", static_cast<int>(size));
    return kEnvelopeNotDecrypted;
  }
  SymmetricDecryptor decryptor;
  if (decryptor.init(key) != 0) {
    tyxLog(kTyxLogError, "Failed to init SymmetricDecryptor algo -[%d].", decryptor.errorCode());
    return kEnvelopeNotDecrypted;
  }
  std::size_t length = 0;
  int result = decryptor.decrypt(ciphertext.data(), ciphertext.size(), plainBytes.data(), plainBytes.size(), length);
  if (result != kCipherDone) {
    tyxLog(kTyxLogError, "Failed to decode the enigma data using the sym key-[%d].", result);
    return kEnvelopeNotDecrypted;
  }
  plain.assign(reinterpret_cast<const char*>(plainBytes.data()), length);
  return kEnvelopeDone;
}

int decodeEnvelope(const std::string& answer, const RequestKey& key, std::string& plain) {
  TiXmlDocument document;
  ParseXmlText(document, answer, TIXML_DEFAULT_ENCODING);
  bool parserError = document.Error();
  if (parserError)
    tyxLog(kTyxLogError, "Failed to parse the response from server error desc:[%s]-Response[%s].",
           document.ErrorDesc(), answer.c_str());
  const TiXmlElement* root = document.FirstChildElement();
  if (!root) {
    tyxLog(kTyxLogError, "Failed to get the root node.");
    return kEnvelopeNotUsable;
  }
  if (std::strncmp(root->Value(), kRootPrefix, sizeof kRootPrefix - 1) != 0) {
    tyxLog(kTyxLogError, "Invalid result xml.");
    return kEnvelopeNotUsable;
  }
  std::string dataText;
  if (!GetChildElementText(root, "data", dataText)) {
    tyxLog(kTyxLogError, "Failed to get the Error node.");
    return kEnvelopeNotUsable;
  }
  if (dataText.empty()) {
    tyxLog(kTyxLogError, "Failed to get base 64 data value.");
    return kEnvelopeNotUsable;
  }
  saveAnswerIds(root);
  int result;
  try {
    result = decryptDataText(std::move(dataText), key, plain);
  } catch (...) {
    tyxLog(kTyxLogError, "Got error while decoding enigma xml.");
    result = kEnvelopeNotDecrypted;
  }
  if (result != kEnvelopeDone) return result;
  return parserError ? kEnvelopeParserError : kEnvelopeDone;
}

}  // namespace

int decryptResponse(const RequestKey& key, const std::string& answer, std::string& plain) {
  plain.clear();
  int result;
  try {
    result = decodeEnvelope(answer, key, plain);
  } catch (...) {
    tyxLog(kTyxLogError, "Got Exception while processing xml Response from server [%s].", answer.c_str());
    result = kEnvelopeException;
  }
  return result;
}
