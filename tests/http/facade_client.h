// Drives one request through the HTTP facade from start to end, in either mode, the way its
// callers do, and records what came back.
#pragma once

#include "platform/base/win_error.h"
#include "platform/http/cancel_event.h"
#include "platform/http/crack_url.h"
#include "platform/http/http_request.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zjqtest {

using platform::http::Notification;
using platform::http::SessionMode;

struct RequestSpec {
  std::string url;
  std::string verb = "GET";
  std::string headers;  // sent with the request
  std::string body;
  platform::http::Timeouts timeouts;
  platform::http::RedirectPolicy redirectPolicy = platform::http::RedirectPolicy::DisallowHttpsToHttp;
  platform::http::ProxyInfo proxy;
  // Empty means that no proxy credentials are set at all.
  std::string proxyUser;
  std::string proxyPassword;
  // The most that one read asks for; a small value splits the body over many steps.
  std::size_t readSize = 65536;
};

inline RequestSpec requestTo(std::string url, std::string verb = "GET", std::string headers = {}) {
  RequestSpec spec;
  spec.url = std::move(url);
  spec.verb = std::move(verb);
  spec.headers = std::move(headers);
  return spec;
}

// In asynchronous mode the callback fills this in on another thread, and the caller may rely on it
// once the completion event has ended its wait. After a failure the body still holds what had
// arrived.
struct Outcome {
  bool completed = false;        // every step succeeded and the body ended cleanly
  platform::Win32Error error = 0;  // the failing step's error
  std::optional<int> status;
  std::string body;
  // Synchronous mode asks the request for them after a failure; asynchronous mode takes them from
  // the SecureFailure notification.
  std::uint32_t secureFlags = 0;
  std::optional<platform::http::AuthSchemes> authSchemes;
  std::vector<Notification::Kind> notifications;  // asynchronous mode
  bool reentered = false;                          // a notification arrived inside another
  bool onCallerThread = false;                     // a notification ran on the caller's thread
};

// A cancel event name for `owner`; the process id keeps it apart from the same address in a test
// run beside this one.
inline std::string uniqueCancelEventName(const void* owner) {
  return platform::http::cancelEventName(owner) + "_" + std::to_string(getpid());
}

inline const char* modeName(SessionMode mode) { return mode == SessionMode::Synchronous ? "sync" : "async"; }

// Session, connection and request for `spec`; null with the last error when a step refuses.
inline std::unique_ptr<platform::http::Request> openRequest(const RequestSpec& spec, SessionMode mode,
                                                            std::unique_ptr<platform::http::Session>& session) {
  using namespace platform::http;
  std::optional<CrackedUrl> url = crackUrl(spec.url, false);
  if (!url) return nullptr;
  // Handed out through the parameter, because the caller has to keep the session while it uses the
  // request. It stays set even when a later step refuses.
  session = Session::open("zjq-test-agent", spec.proxy, mode);
  if (!session) return nullptr;
  session->setTimeouts(spec.timeouts);
  session->setRedirectPolicy(spec.redirectPolicy);
  // This object is destroyed on return, so the request must work without it.
  std::unique_ptr<Connection> connection = Connection::open(*session, url->host, url->port);
  if (!connection) return nullptr;
  std::unique_ptr<Request> request = Request::open(*connection, spec.verb, url->path, url->scheme == Scheme::Https);
  if (request && !spec.proxyUser.empty() &&
      !request->setProxyCredentials(kAuthSchemeBasic, spec.proxyUser, spec.proxyPassword))
    return nullptr;
  return request;
}

// Call it only once the headers have arrived: after receiveResponse in synchronous mode, on
// HeadersAvailable in asynchronous mode.
inline void recordHeaders(platform::http::Request& request, Outcome& outcome) {
  outcome.status = request.statusCode();
  outcome.authSchemes = request.authSchemes();
}

inline Outcome fetchSynchronously(platform::http::Request& request, const RequestSpec& spec) {
  Outcome outcome;
  auto failed = [&] {
    // Saved first, before another call on the request can change the last error.
    outcome.error = platform::lastError();
    outcome.secureFlags = request.secureFailureFlags();
    return outcome;
  };
  if (!request.send(spec.headers, spec.body) || !request.receiveResponse()) return failed();
  recordHeaders(request, outcome);
  std::string buffer(spec.readSize, '\0');
  for (;;) {
    std::size_t available = 0;
    // The count is not used to size the read; the call is made because callers make it, and its
    // failure ends the fetch. The end of the body is told by the read of 0 bytes below.
    if (!request.queryDataAvailable(&available)) return failed();
    std::size_t read = 0;
    if (!request.readData(buffer.data(), buffer.size(), &read)) return failed();
    if (read == 0) break;
    outcome.body.append(buffer.data(), read);
  }
  outcome.completed = true;
  return outcome;
}

// As an agent would: each notification asks for the next step; the caller waits for the end.
inline Outcome fetchAsynchronously(platform::http::Request& request, const RequestSpec& spec) {
  using Kind = Notification::Kind;
  Outcome outcome;
  platform::http::CompletionEvent done;
  // Counts the callbacks under way. It stays raised while a callback calls into the handle, so a
  // notification delivered from inside such a call finds it above 0 and is recorded as re-entered.
  std::atomic<int> depth{0};
  std::string buffer(spec.readSize, '\0');
  std::thread::id caller = std::this_thread::get_id();
  // Installed before send, since notifications may start as soon as the request is under way. The
  // steps form a chain in which one is pending at a time, so the callback can use the buffer and
  // the outcome without a lock.
  request.setStatusCallback([&](platform::http::Request& handle, const Notification& notification) {
    if (depth.fetch_add(1) != 0) outcome.reentered = true;
    if (std::this_thread::get_id() == caller) outcome.onCallerThread = true;
    outcome.notifications.push_back(notification.kind);
    bool finished = false;
    switch (notification.kind) {
      case Kind::SendRequestComplete: handle.receiveResponse(); break;
      case Kind::HeadersAvailable:
        recordHeaders(handle, outcome);
        handle.queryDataAvailable(nullptr);
        break;
      case Kind::DataAvailable:
        // 0 available bytes end the body without another read. Otherwise one read takes at most
        // the buffer: of 70000 available bytes it asks for 65536, and the next query finds the
        // rest.
        if (notification.value == 0) finished = outcome.completed = true;
        else handle.readData(buffer.data(), std::min<std::size_t>(notification.value, buffer.size()), nullptr);
        break;
      case Kind::ReadComplete:
        // The value is the number of bytes now in the buffer. They are copied before the next step
        // is asked for, because a later read overwrites them.
        outcome.body.append(buffer.data(), notification.value);
        if (notification.value == 0) finished = outcome.completed = true;
        else handle.queryDataAvailable(nullptr);
        break;
      case Kind::RequestError:
        outcome.error = notification.value;
        finished = true;
        break;
      // Only records the flags; the wait goes on until RequestError arrives.
      case Kind::SecureFailure: outcome.secureFlags = notification.value; break;
    }
    depth.fetch_sub(1);
    // Comes last: once it is set, the caller may return and the locals captured by reference are
    // gone.
    if (finished) done.set();
  });
  // A refused send is reported right here, without waiting for a notification.
  if (!request.send(spec.headers, spec.body)) {
    outcome.error = platform::lastError();
    return outcome;
  }
  // Nobody signals this event; the wait merely requires one. Creating it after send loses nothing,
  // as a completion that came first is kept in done.
  auto cancel = platform::http::CancelEvent::create(uniqueCancelEventName(&outcome));
  if (!cancel || done.waitOrCancel(*cancel, std::chrono::seconds(60)) != platform::http::RequestWait::Completed)
    outcome.error = 0xDEAD;  // the request never ended
  return outcome;
}

inline Outcome fetch(const RequestSpec& spec, SessionMode mode) {
  // Declared before the request, so that the request is destroyed first.
  std::unique_ptr<platform::http::Session> session;
  std::unique_ptr<platform::http::Request> request = openRequest(spec, mode, session);
  if (!request) {
    Outcome refused;
    refused.error = platform::lastError();
    return refused;
  }
  return mode == SessionMode::Synchronous ? fetchSynchronously(*request, spec) : fetchAsynchronously(*request, spec);
}

}  // namespace zjqtest
