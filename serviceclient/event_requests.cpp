// The in-app events (endpoint 6, the answer is not read) and the machine events (endpoint 8, the
// answer parsed by the ME engine).
#include "serviceclient/encrypted_exchange.h"
#include "serviceclient/endpoints.h"
#include "serviceclient/request_documents.h"
#include "serviceclient/response_parse_engines.h"
#include "serviceclient/tyx_client.h"
#include "serviceclient/tyx_log.h"

int TYXClient::sendInAppEvents(const InAppEventsRequest* request) {
  if (!request) {
    tyxLog(kTyxLogInfo, "NULL arguments passed for  InApp events");
    return TYXResult_NullArgument;
  }
  std::string url;
  resolveServerURL(kEndpointInAppEvents, url);
  return exchangeEncrypted(url, buildInAppEventsXML(*request), proxy_, "Got Exception while sending in app events",
                           nullptr);
}

int TYXClient::sendMachineEvents(const MachineEventsRequest* request, const MachineEventsResult** result) {
  if (!request || !result || !request->os) {
    tyxLog(kTyxLogInfo, "NULL arguments passed for  machine events");
    return TYXResult_NullArgument;
  }
  *result = nullptr;
  std::string url;
  resolveServerURL(kEndpointMachineEvents, url);
  bool parsed = false;
  int code = exchangeAndParse(url, buildMachineEventsXML(*request), proxy_, "Got Exception while sending machine events",
                              [this](const std::string& plain) { return parseMachineEventsResponse(plain); }, parsed);
  if (parsed) *result = machineEvents_.record();
  return code;
}

int TYXClient::parseMachineEventsResponse(const std::string& plain) {
  MEResponseRecord answer;
  int code = MEResponseParseEngineNS::MEResponseParseEngine().parse(plain, &answer);
  if (code == kParseDone) machineEvents_.store(answer);
  return code;
}
