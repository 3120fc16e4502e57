// The client configuration: the "request" document with its "query" to endpoint 9, the answer parsed
// by the CC engine.
#include "serviceclient/encrypted_exchange.h"
#include "serviceclient/endpoints.h"
#include "serviceclient/request_documents.h"
#include "serviceclient/response_parse_engines.h"
#include "serviceclient/tyx_client.h"
#include "serviceclient/tyx_log.h"

int TYXClient::getClientConfiguration(const ClientConfigurationRequest* request,
                                      const ClientConfigurationResult** result) {
  if (!request || !result) {
    tyxLog(kTyxLogInfo, "NULL arguments passed for  client configuration");
    return TYXResult_NullArgument;
  }
  *result = nullptr;
  std::string url;
  resolveServerURL(kEndpointClientConfiguration, url);
  bool parsed = false;
  int code = exchangeAndParse(url, buildClientConfigurationXML(*request), proxy_,
                              "Got Exception while getting client configuration",
                              [this](const std::string& plain) { return parseClientConfigurationResponse(plain); },
                              parsed);
  if (parsed) *result = clientConfiguration_.record();
  return code;
}

int TYXClient::parseClientConfigurationResponse(const std::string& plain) {
  CCResponseRecord answer;
  int code = CCResponseParseEngineNS::CCResponseParseEngine().parse(plain, &answer);
  if (code == kParseDone) clientConfiguration_.store(answer);
  return code;
}
