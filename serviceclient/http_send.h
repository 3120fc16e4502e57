// One HTTP request of the service client on the platform's HTTP facade, driven asynchronously: the
// calling thread waits until the status callback reports the end, the request's named cancel event
// is signalled, or the time-out passes. Every outcome is a transport status (transport_status.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

struct HttpExchange {
  std::string host;
  int port = 0;  // 0 or less: the scheme's default port
  std::string path;
  bool secure = false;
  std::string proxy;  // a proxy list; empty: no named proxy
  std::string proxyUser;
  std::string proxyPassword;
  std::string_view body;
  int timeoutSeconds = 60;
  std::string verb = "POST";
  std::string cancelEventName;
};

// Sends "OSType: WIN", "Content-Length" and the default headers with the body; `answer` receives
// the answer's bytes.
int sendHttpRequest(const HttpExchange& exchange, std::string& answer);

// The same without any header of its own.
int sendHttpRequestPlain(const HttpExchange& exchange, std::string& answer);

// The receive time-out of a request with `timeoutSeconds`: (timeout - 95) s above 125 s, else the
// setting "serviceClient.receiveTimeoutMs" (30 s).
std::chrono::milliseconds receiveTimeoutFor(int timeoutSeconds);
