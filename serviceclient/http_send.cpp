#include "serviceclient/http_send.h"

#include "platform/base/win_error.h"
#include "platform/http/cancel_event.h"
#include "platform/http/http_request.h"
#include "platform/http/response_headers.h"
#include "serviceclient/default_headers.h"
#include "serviceclient/http_request_context.h"
#include "serviceclient/service_settings.h"
#include "serviceclient/transport_status.h"
#include "serviceclient/tyx_log.h"

#include <memory>

namespace {

using namespace platform::http;

constexpr int kReceiveTimeoutOffsetSeconds = 95;
constexpr int kLongestDefaultReceiveSeconds = 30;

// The handles of one request, closed request first, then connection, then session.
struct RequestHandles {
  std::unique_ptr<Session> session;
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Request> request;

  void close() {
    request.reset();
    connection.reset();
    session.reset();
  }
};

int lastErrorStatus() { return mapWinHttpError(platform::lastError()); }

int openHandles(const HttpExchange& exchange, RequestHandles& handles) {
  ProxyInfo proxy;
  if (!exchange.proxy.empty()) {
    tyxLog(kTyxLogInfo, "Using proxy server.");
    proxy = {ProxyAccess::Named, exchange.proxy};
  }
  handles.session = Session::open(kAgentText, proxy, SessionMode::Asynchronous);
  if (!handles.session) return lastErrorStatus();
  std::uint16_t port = exchange.port > 0 ? static_cast<std::uint16_t>(exchange.port) : 0;
  handles.connection = Connection::open(*handles.session, exchange.host, port);
  if (!handles.connection) return lastErrorStatus();
  handles.request = Request::open(*handles.connection, exchange.verb, exchange.path, exchange.secure);
  if (!handles.request) return lastErrorStatus();
  return kTransportDone;
}

void addRequestHeaders(Request& request, std::size_t bodyLength) {
  request.addHeaders("OSType: WIN", HeaderMode::AddOrReplace);
  request.addHeaders("Content-Length: " + std::to_string(bodyLength), HeaderMode::AddOrReplace);
  addDefaultRequestHeaders(request);
}

int setProxyCredentials(Request& request, const HttpExchange& exchange, HttpRequestContext& context) {
  if (exchange.proxyUser.empty()) return kTransportDone;
  tyxLog(kTyxLogInfo, "Using user name and password provided for proxy authentication.");
  context.setCredentialsGiven();
  if (request.setProxyCredentials(kAuthSchemeBasic, exchange.proxyUser, exchange.proxyPassword))
    return kTransportDone;
  platform::Win32Error error = platform::lastError();
  return error == platform::kErrorInvalidParameter ? kTransportCredentialsRefused : mapWinHttpError(error);
}

int outcomeOf(RequestWait wait, const HttpRequestContext& context, std::string& answer) {
  switch (wait) {
    case RequestWait::Cancelled: return kTransportCancelled;
    case RequestWait::TimedOut: return kTransportTimedOut;
    case RequestWait::Completed: break;
  }
  if (std::optional<std::string> received = context.answer()) answer = std::move(*received);
  return context.status();
}

int send(const HttpExchange& exchange, std::string& answer, bool withHeaders) {
  answer.clear();
  auto context = std::make_shared<HttpRequestContext>();
  std::unique_ptr<CancelEvent> cancel = CancelEvent::create(exchange.cancelEventName);
  if (!cancel) return kTransportNoEvent;
  RequestHandles handles;
  if (int status = openHandles(exchange, handles)) return status;
  Request& request = *handles.request;
  if (withHeaders) addRequestHeaders(request, exchange.body.size());
  if (int status = setProxyCredentials(request, exchange, *context)) return status;
  Timeouts timeouts;
  timeouts.receive = receiveTimeoutFor(exchange.timeoutSeconds);
  request.setTimeouts(timeouts);
  request.setStatusCallback([context](Request& handle, const Notification& notification) {
    context->onStatus(handle, notification);
  });
  if (!request.send("", exchange.body)) {
    int status = lastErrorStatus();
    request.setStatusCallback(nullptr);
    return status;
  }
  RequestWait wait = context->completion().waitOrCancel(*cancel, std::chrono::seconds(exchange.timeoutSeconds));
  request.setStatusCallback(nullptr);
  handles.close();
  return outcomeOf(wait, *context, answer);
}

}  // namespace

std::chrono::milliseconds receiveTimeoutFor(int timeoutSeconds) {
  if (timeoutSeconds - kReceiveTimeoutOffsetSeconds > kLongestDefaultReceiveSeconds)
    return std::chrono::seconds(timeoutSeconds - kReceiveTimeoutOffsetSeconds);
  return defaultReceiveTimeout();
}

int sendHttpRequest(const HttpExchange& exchange, std::string& answer) { return send(exchange, answer, true); }

int sendHttpRequestPlain(const HttpExchange& exchange, std::string& answer) { return send(exchange, answer, false); }
