#include "serviceclient/endpoints.h"

#include "serviceclient/dispatch_client.h"
#include "serviceclient/dispatch_log.h"
#include "serviceclient/service_settings.h"
#include "serviceclient/tyx_log.h"

#include <array>
#include <vector>

namespace {

struct Endpoint {
  const char* dispatchName;
  const char* path;
};

constexpr std::array<Endpoint, 10> kEndpoints = {{
    {"", ""},
    {"CFU", "/server/services/update/v1"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"RVSEndPoint", "/hsmessaging/rest"},
    {"InAppEvents", "/server/services/consequence/appevents/v1"},
    {"", ""},
    {"MachineEvents", "/server/services/machineevents/v1"},
    {"ClientConfiguration", "/server/services/clientconfiguration/v1"},
}};

const Endpoint* endpointOf(int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= kEndpoints.size()) return nullptr;
  return &kEndpoints[static_cast<std::size_t>(id)];
}

}  // namespace

const char* endpointDispatchName(int id) {
  const Endpoint* endpoint = endpointOf(id);
  return endpoint ? endpoint->dispatchName : "";
}

std::string defaultServerHost(int id) {
  return id == kEndpointEventService ? eventServiceHost() : mainServiceHost();
}

void buildServerURL(const std::string& host, int id, std::string& url) {
  tyxLog(kTyxLogInfo, "Constructing URL");
  const Endpoint* endpoint = endpointOf(id);
  url += "https://";
  url += host;
  url += endpoint ? endpoint->path : "";
}

void resolveServerURL(DispatchClient* dispatch, int id, std::string& url) {
  if (dispatch) {
    std::size_t length = 0;
    dispatch->getEndpointAddr(id, nullptr, 0, length);
    if (length > 0) {
      std::vector<char> buffer(length + 1);
      dispatch->getEndpointAddr(id, buffer.data(), buffer.size(), length);
      url = buffer.data();
      return;
    }
  } else {
    dispatchLogFatal("Invalid session ");
  }
  buildServerURL(defaultServerHost(id), id, url);
}
