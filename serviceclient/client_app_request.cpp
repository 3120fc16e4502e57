// The check for update: the "request" document to endpoint 1, its answer parsed by the CFU engine.
#include "serviceclient/encrypted_exchange.h"
#include "serviceclient/endpoints.h"
#include "serviceclient/request_documents.h"
#include "serviceclient/response_parse_engines.h"
#include "serviceclient/tyx_client.h"
#include "serviceclient/tyx_log.h"

namespace {

bool componentMissing(const ComponentInfo* component) { return !component || !component->id || !component->version; }

bool osMissing(const OsInfo* os) { return !os || !os->id || !os->version || !os->locale; }

// The line for the first required argument that is missing; null when none is.
const char* missingArgumentLine(const ClientAppRequest* request, const UpdateInfo** result) {
  if (!request || !result) return "NULL arguments passed for getZarvoJQClientApp.";
  if (componentMissing(request->host)) return "NULL arguments passed for host data for getZarvoJQClientApp.";
  if (componentMissing(request->agent)) return "NULL arguments passed for agent data for getZarvoJQClientApp.";
  if (componentMissing(request->client)) return "NULL arguments passed for client data for getZarvoJQClientApp.";
  if (osMissing(request->os)) return "NULL arguments passed for os data for getZarvoJQClientApp.";
  if (componentMissing(request->zsw)) return "NULL arguments passed for zsw data for getZarvoJQClientApp.";
  return nullptr;
}

}  // namespace

int TYXClient::getZarvoJQClientApp(const ClientAppRequest* request, const UpdateInfo** result) {
  if (const char* line = missingArgumentLine(request, result)) {
    tyxLog(kTyxLogInfo, "%s", line);
    return TYXResult_NullArgument;
  }
  *result = nullptr;
  std::string url;
  resolveServerURL(kEndpointCheckForUpdate, url);
  if (url.empty()) {
    tyxLog(kTyxLogInfo, "Error retrieving URL for CFU");
    return TYXResult_NoUrlOrEnvelope;
  }
  bool parsed = false;
  int code = exchangeAndParse(url, buildClientAppRequestXML(*request), proxy_,
                              "Got Exception while retrieving client application download location",
                              [this](const std::string& plain) { return parseClientAppResponse(plain); }, parsed);
  if (!parsed) return code;
  tyxLog(kTyxLogInfo, *updateInfo_.record()->location ? "Update required" : "No update required");
  *result = updateInfo_.record();
  return TYXResult_Success;
}

int TYXClient::parseClientAppResponse(const std::string& plain) {
  CFUResponseRecord answer;
  int code = createResponseParseEngine(kCFUEngine, &answer, plain);
  if (code == kParseDone) updateInfo_.store(answer);
  return code;
}
