#include "serviceclient/dispatch_client.h"

#include "runtime/vosk_files.h"
#include "serviceclient/dispatch_log.h"
#include "serviceclient/endpoints.h"

#include <cstring>

namespace {
constexpr int kScopeGm = 2;
}

std::unique_ptr<DispatchClient> DispatchClient::create() { return createInFolder(vosk::getModuleDirectory()); }

std::unique_ptr<DispatchClient> DispatchClient::createInFolder(const std::optional<std::string>& folder) {
  std::unique_ptr<DispatchClient> client(new DispatchClient());
  if (loadDispatchTable(folder, client->tables_) != kDispatchLoaded) {
    dispatchLogFatal("DispatchLib Create Session initialization failed.");
    return nullptr;
  }
  dispatchLogInfo("Scope : [%d]", kScopeGm);
  dispatchLogInfo("Setting scope to GM");
  return client;
}

int DispatchClient::getEndpointAddr(int id, char* buffer, std::size_t bufferSize, std::size_t& length) {
  const char* name = endpointDispatchName(id);
  dispatchLogInfo("EndPoint requested: [%s]", name);
  std::string url = *name ? tables_.gm[name] : std::string();
  length = url.size();
  dispatchLogInfo("Length of the URL: [%d]", static_cast<int>(length));
  if (buffer && bufferSize > 0) {
    std::size_t copied = length < bufferSize ? length : 0;
    std::memcpy(buffer, url.data(), copied);
    buffer[copied] = '\0';
    dispatchLogInfo("URL found [%s]", buffer);
  }
  dispatchLogInfo("Returning from getEndpointAddr: [%d]", 0);
  return 0;
}
