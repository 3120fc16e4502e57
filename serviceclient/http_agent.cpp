#include "serviceclient/http_agent.h"

#include "platform/http/cancel_event.h"
#include "platform/http/crack_url.h"
#include "runtime/wide_path.h"
#include "serviceclient/gzip_body.h"
#include "serviceclient/http_send.h"
#include "serviceclient/proxy_text.h"
#include "serviceclient/transport_status.h"
#include "serviceclient/tyx_log.h"
#include "serviceclient/wide_text.h"

namespace zarvo_tyx {
namespace {

constexpr std::size_t kUrlBufferUnits = 1024;  // terminator included

// Everything of the request but its body; a status other than 0 when the message cannot be sent.
int prepareExchange(const Message& message, HttpExchange& exchange, int timeoutSeconds) {
  tyxLog(kTyxLogInfo, "HTTPCommunicationAgent::processMessage is %s (extURL=%s)", message.baseUrl().c_str(),
         message.extensionUrl().c_str());
  exchange.cancelEventName = platform::http::cancelEventName(&message);
  std::string url = message.baseUrl() + message.extensionUrl();
  if (vosk::wideOf(url).size() >= kUrlBufferUnits) return kTransportBadText;
  std::optional<platform::http::CrackedUrl> cracked = platform::http::crackUrl(url, true);
  if (!cracked) return kTransportBadText;
  exchange.host = cracked->host;
  exchange.port = cracked->port;
  exchange.path = cracked->path;
  exchange.secure = cracked->scheme == platform::http::Scheme::Https;
  const ProxyDetails& proxy = message.proxy();
  if (proxy.automatic == 1) {
    resolveAutoProxy(exchange.proxy, message.baseUrl());
  } else {
    tyxLog(kTyxLogInfo, "Using user provided proxy settings...");
    formatManualProxy(exchange.proxy, proxy);
  }
  // The proxy credentials as UTF-16 would carry them; the facade takes them back as UTF-8.
  if (!throughWide(proxy.userName, exchange.proxyUser) || !throughWide(proxy.password, exchange.proxyPassword))
    return kTransportBadText;
  exchange.timeoutSeconds = timeoutSeconds;
  exchange.verb = message.verb();
  return kTransportDone;
}

}  // namespace

int HTTPCommunicationAgent::processMessage(Message& message, std::string& answer, int timeoutSeconds) {
  HttpExchange exchange;
  if (int status = prepareExchange(message, exchange, timeoutSeconds)) return status;
  if (std::string compressed = gzipBody(message.body()); !compressed.empty()) message.setBody(std::move(compressed));
  exchange.body = message.body();
  int status = sendHttpRequest(exchange, answer);
  if (!answer.empty()) answer = gunzipBody(answer);
  return status;
}

int HTTPCommunicationAgent::processMessagePlain(Message& message, std::string& answer, int timeoutSeconds) {
  HttpExchange exchange;
  if (int status = prepareExchange(message, exchange, timeoutSeconds)) return status;
  exchange.body = message.body();
  return sendHttpRequestPlain(exchange, answer);
}

}  // namespace zarvo_tyx
