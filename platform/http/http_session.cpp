#include "platform/http/http_session.h"

#include "platform/base/win_error.h"
#include "platform/http/crack_url.h"
#include "platform/http/proxy_list.h"

namespace platform::http {
namespace {

// The proxy as libcurl takes it; nothing for a named proxy without a usable entry.
std::optional<std::string> proxyUrlOf(const ProxyInfo& proxy) {
  if (proxy.access != ProxyAccess::Named) return std::string();
  std::optional<ProxyServer> server = selectProxy(proxy.proxy);
  if (!server) return std::nullopt;
  return "http://" + server->text();
}

}  // namespace

std::unique_ptr<Session> Session::open(std::string userAgent, const ProxyInfo& proxy, SessionMode mode) {
  SessionSettings settings;
  settings.userAgent = std::move(userAgent);
  settings.mode = mode;
  std::unique_ptr<Session> session(new Session(std::move(settings)));
  if (!session->setProxy(proxy)) return nullptr;
  return session;
}

bool Session::setProxy(const ProxyInfo& proxy) {
  std::optional<std::string> proxyUrl = proxyUrlOf(proxy);
  if (!proxyUrl) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  std::lock_guard guard(lock_);
  settings_.proxyUrl = std::move(*proxyUrl);
  return true;
}

void Session::setTimeouts(const Timeouts& timeouts) {
  std::lock_guard guard(lock_);
  settings_.timeouts = timeouts;
}

void Session::setRedirectPolicy(RedirectPolicy policy) {
  std::lock_guard guard(lock_);
  settings_.redirectPolicy = policy;
}

SessionSettings Session::settings() const {
  std::lock_guard guard(lock_);
  return settings_;
}

std::unique_ptr<Connection> Connection::open(const Session& session, std::string host, std::uint16_t port) {
  if (host.empty() || host.size() > kMaxHostLength) {
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  return std::unique_ptr<Connection>(new Connection(session.settings(), std::move(host), port));
}

}  // namespace platform::http
