#include "serviceclient/tyx_client.h"

#include "serviceclient/endpoints.h"
#include "serviceclient/tyx_log.h"

TYXClient::TYXClient() : TYXClient(DispatchClient::create()) {}

TYXClient::TYXClient(std::unique_ptr<DispatchClient> dispatch) : dispatch_(std::move(dispatch)) {}

TYXClient::~TYXClient() = default;

void TYXClient::resetProxyDetails() { proxy_ = ProxyDetails(); }

int TYXClient::setProxyDetails(const char* server, const char* userName, const char* password, int port) {
  if (!userName || !password) {
    tyxLog(kTyxLogError, "Set ProxyDetails Null arguments passed.");
    return TYXResult_NullArgument;
  }
  if (!*userName) {
    tyxLog(kTyxLogError, "Set ProxyDetails invalid arguments (empty strings) passed.");
    return TYXResult_EmptyUserName;
  }
  resetProxyDetails();
  copyProxyField(proxy_.userName, userName);
  copyProxyField(proxy_.password, password);
  if (server && *server && port != 0) {
    copyProxyField(proxy_.server, server);
    proxy_.port = port;
    proxy_.automatic = 0;
  }
  return TYXResult_Success;
}

void TYXClient::resolveServerURL(int endpointId, std::string& url) { ::resolveServerURL(dispatch_.get(), endpointId, url); }
