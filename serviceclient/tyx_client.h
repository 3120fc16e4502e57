// A REST session of the service client: its dispatch client, its proxy settings and the results of
// its requests, which it owns and hands out as pointers (session_results.h). One thread at a time.
#pragma once

#include "serviceclient/dispatch_client.h"
#include "serviceclient/proxy_details.h"
#include "serviceclient/session_results.h"
#include "zarvojq/tyx.h"

#include <memory>
#include <string>

class TYXClient {
 public:
  // With the dispatch table of the running program's folder, or none when it cannot be loaded.
  TYXClient();
  // With `dispatch` (null: none); the proxy settings start on the user's automatic proxy.
  explicit TYXClient(std::unique_ptr<DispatchClient> dispatch);
  virtual ~TYXClient();
  TYXClient(const TYXClient&) = delete;
  TYXClient& operator=(const TYXClient&) = delete;

  // Replaces the proxy settings (TYX_SetProxyDetails).
  int setProxyDetails(const char* server, const char* userName, const char* password, int port);
  const ProxyDetails& proxyDetails() const { return proxy_; }

  // The endpoint's URL from the dispatch table, else from the built-in host.
  void resolveServerURL(int endpointId, std::string& url);

  int getZarvoJQClientApp(const ClientAppRequest* request, const UpdateInfo** result);
  int sendInAppEvents(const InAppEventsRequest* request);
  int sendMachineEvents(const MachineEventsRequest* request, const MachineEventsResult** result);
  int getClientConfiguration(const ClientConfigurationRequest* request, const ClientConfigurationResult** result);
  // The client package at `url` to `targetPath` through the download engine (client_download.h).
  int downloadZarvoJQClientFromPath(const char* url, const char* targetPath);

 private:
  void resetProxyDetails();
  int parseClientAppResponse(const std::string& plain);
  int parseMachineEventsResponse(const std::string& plain);
  int parseClientConfigurationResponse(const std::string& plain);

  std::unique_ptr<DispatchClient> dispatch_;
  ProxyDetails proxy_;
  StoredUpdateInfo updateInfo_;
  StoredMachineEventsResult machineEvents_;
  StoredClientConfiguration clientConfiguration_;
};
