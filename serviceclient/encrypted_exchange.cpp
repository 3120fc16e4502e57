#include "serviceclient/encrypted_exchange.h"

#include "serviceclient/communication_broker.h"
#include "serviceclient/envelope.h"
#include "serviceclient/tyx_log.h"
#include "zarvojq/tyx.h"

namespace {

// The transport status of one send, or TYXResult_Exception.
int sendMessage(const std::string& url, const std::string& envelope, const ProxyDetails& proxy,
                const char* exceptionLine, std::string& answer) {
  try {
    zarvo_tyx::Message message(url, "", envelope, proxy);
    zarvo_tyx::RestfulCommunicationBroker broker;
    int status = broker.send(message, answer, zarvo_tyx::kRequestTimeoutSeconds);
    return status == 0 ? TYXResult_Success : TYXResult_TransportBase + status;
  } catch (...) {
    tyxLog(kTyxLogError, "%s", exceptionLine);
    return TYXResult_Exception;
  }
}

int decryptAnswer(const RequestKey& key, const std::string& answer, std::string& plain) {
  int code = decryptResponse(key, answer, plain);
  if (code != kEnvelopeDone || plain.empty()) tyxLog(kTyxLogError, "Failed to get decrypted response : %d", code);
  return code;
}

}  // namespace

int exchangeEncrypted(const std::string& url, const std::string& document, const ProxyDetails& proxy,
                      const char* exceptionLine, std::string* plain) {
  if (document.empty()) {
    tyxLog(kTyxLogInfo, "Error creating XML for input");
    return TYXResult_DocumentNotBuilt;
  }
  RequestKey key;
  std::string envelope;
  encryptRequest(key, document, envelope);
  if (envelope.empty()) {
    tyxLog(kTyxLogError, "Failed to generate encrypted request.");
    return TYXResult_NoUrlOrEnvelope;
  }
  std::string answer;
  if (int code = sendMessage(url, envelope, proxy, exceptionLine, answer)) return code;
  return plain ? decryptAnswer(key, answer, *plain) : TYXResult_Success;
}

int reportParseResult(int code) {
  if (code != 0)
    tyxLog(kTyxLogError, "Parsing failed with error : %d", code);
  else
    tyxLog(kTyxLogInfo, "Parsing response successful");
  return code;
}
