// Sessions and connections of the HTTP facade (WinHttpOpen, WinHttpConnect). A session holds what
// its requests share: user agent, proxy, time-outs, redirect policy, and whether they are driven
// synchronously (pull reads) or asynchronously (status notifications). A connection names the
// server. Both hand copies of their settings on, so their handles may close in any order.
#pragma once

#include "platform/http/auto_proxy.h"
#include "platform/http/http_options.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform::http {

enum class SessionMode { Synchronous, Asynchronous };

struct SessionSettings {
  std::string userAgent;
  std::string proxyUrl;  // "http://host:port", or empty for none
  Timeouts timeouts;
  RedirectPolicy redirectPolicy = RedirectPolicy::DisallowHttpsToHttp;
  SessionMode mode = SessionMode::Synchronous;
};

class Session {
 public:
  // Null with the last error 87 when a named proxy's list has no usable entry. The default access
  // type means no proxy: this system keeps no machine-wide proxy setting.
  static std::unique_ptr<Session> open(std::string userAgent, const ProxyInfo& proxy, SessionMode mode);

  // WINHTTP_OPTION_PROXY; false with the last error 87 as for open.
  bool setProxy(const ProxyInfo& proxy);
  void setTimeouts(const Timeouts& timeouts);
  void setRedirectPolicy(RedirectPolicy policy);

  SessionSettings settings() const;

 private:
  explicit Session(SessionSettings settings) : settings_(std::move(settings)) {}

  mutable std::mutex lock_;
  SessionSettings settings_;
};

class Connection {
 public:
  // Port 0 stands for the default port of each request's scheme. Null with the last error 87 for
  // an empty host or one longer than 255 characters.
  static std::unique_ptr<Connection> open(const Session& session, std::string host, std::uint16_t port);

  const SessionSettings& settings() const { return settings_; }
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

 private:
  Connection(SessionSettings settings, std::string host, std::uint16_t port)
      : settings_(std::move(settings)), host_(std::move(host)), port_(port) {}

  SessionSettings settings_;
  std::string host_;
  std::uint16_t port_;
};

}  // namespace platform::http
