// The TYX_* entry points: the handle check, the timing lines of the requests, and no exception
// across them.
#include "serviceclient/elapsed_time.h"
#include "serviceclient/endpoints.h"
#include "serviceclient/session_registry.h"
#include "serviceclient/tyx_log.h"
#include "zarvojq/tyx.h"

#include <cstring>
#include <new>

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 6;
constexpr const char* kVersionText = "ZarvoTYXClient 1.0 Release (build 1.0.6.3)";

struct CheckedHandle {
  std::shared_ptr<TYXClient> session;
  int code;  // 2 for NULL, 3 for a handle that is not an open session
};

CheckedHandle checkHandle(TYXSession* handle) {
  if (!handle) return {nullptr, TYXResult_NullArgument};
  std::shared_ptr<TYXClient> session = session_registry::find(handle);
  return {session, session ? TYXResult_Success : TYXResult_NotASession};
}

// Runs `operation` on the session and logs its result and time with `format` ("%d", "%.2f").
template <typename Operation>
int32_t timed(TYXSession* handle, const char* format, Operation operation) {
  try {
    CheckedHandle checked = checkHandle(handle);
    if (!checked.session) return checked.code;
    PerformanceCount start = performanceCounter();
    int result = operation(*checked.session);
    tyxLog(kTyxLogInfo, format, result, static_cast<double>(elapsedMilliseconds(start)));
    return result;
  } catch (...) {
    return TYXResult_Exception;
  }
}

void copyUrl(const std::string& url, char* buffer) {
  std::size_t length = url.size() < TYX_URL_BUFFER_BYTES ? url.size() : 0;
  std::memcpy(buffer, url.data(), length);
  buffer[length] = '\0';
}

}  // namespace

TYXSession* TYX_CreateSession(void) {
  try {
    auto session = std::make_shared<TYXClient>();
    tyxLog(kTyxLogInfo, "%s initializing session...", kVersionText);
    return session_registry::add(std::move(session));
  } catch (...) {
    tyxLog(kTyxLogFatal, "TYX Create Session Failed as couldn't allocate memory.");
    return nullptr;
  }
}

int32_t TYX_CloseSession(TYXSession* session) {
  try {
    CheckedHandle checked = checkHandle(session);
    if (!checked.session) return checked.code;
    tyxLog(kTyxLogInfo, "Closing %s session.", kVersionText);
    session_registry::remove(session);
    return TYXResult_Success;
  } catch (...) {
    return TYXResult_Exception;
  }
}

int32_t TYX_SetLoggingMethod(TYXLogCallback callback) {
  setTyxLogCallback(callback);
  return TYXResult_Success;
}

int32_t TYX_GetVersion(TYXSession* session, int32_t* major, int32_t* minor, int32_t* build, const char** text) {
  try {
    CheckedHandle checked = checkHandle(session);
    if (!checked.session) return checked.code;
    if (major) *major = kVersionMajor;
    if (minor) *minor = kVersionMinor;
    if (build) *build = kVersionBuild;
    if (text) *text = kVersionText;
    return TYXResult_Success;
  } catch (...) {
    return TYXResult_Exception;
  }
}

int32_t TYX_SetProxyDetails(TYXSession* session, const char* server, const char* userName, const char* password,
                            int32_t port) {
  try {
    CheckedHandle checked = checkHandle(session);
    if (!checked.session) return checked.code;
    return checked.session->setProxyDetails(server, userName, password, port);
  } catch (...) {
    return TYXResult_Exception;
  }
}

int32_t TYX_GetZarvoJQClientAppDownloadPath(TYXSession* session, const ClientAppRequest* request,
                                            const UpdateInfo** result) {
  return timed(session, "Get ZarvoJQ client download path status - [%d] took - [%.2f]ms.",
               [&](TYXClient& client) { return client.getZarvoJQClientApp(request, result); });
}

int32_t TYX_DownloadZarvoJQClientFromPath(TYXSession* session, const char* url, const char* targetPath) {
  return timed(session, "ZarvoJQ client download status - [%d] took - [%.2f]ms.",
               [&](TYXClient& client) { return client.downloadZarvoJQClientFromPath(url, targetPath); });
}

void TYX_GetServerURLFromDispatch(TYXSession* session, char** buffer, int32_t endpointId) {
  try {
    CheckedHandle checked = checkHandle(session);
    if (!checked.session || !buffer || !*buffer) return;
    std::string url;
    if (endpointId == kEndpointEventService) checked.session->resolveServerURL(endpointId, url);
    copyUrl(url, *buffer);
  } catch (...) {
  }
}

int32_t TYX_SendInAppEvents(TYXSession* session, const InAppEventsRequest* request) {
  return timed(session, "ZarvoJQ sending in app event- [%d] took - [%.2f]ms.",
               [&](TYXClient& client) { return client.sendInAppEvents(request); });
}

int32_t TYX_SendMachineEvents(TYXSession* session, const MachineEventsRequest* request,
                              const MachineEventsResult** result) {
  return timed(session, "ZarvoJQ sending machine event- [%d] took - [%.2f]ms.",
               [&](TYXClient& client) { return client.sendMachineEvents(request, result); });
}

int32_t TYX_GetClientConfiguration(TYXSession* session, const ClientConfigurationRequest* request,
                                   const ClientConfigurationResult** result) {
  return timed(session, "ZarvoJQ sending client configuration event- [%d] took - [%.2f]ms.",
               [&](TYXClient& client) { return client.getClientConfiguration(request, result); });
}
