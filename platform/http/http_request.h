// A request of the HTTP facade (WinHttpOpenRequest and the calls on its handle), driven as its
// session says. Synchronous: send waits until the request is on its way, receiveResponse until the
// final headers are there, queryDataAvailable and readData until body bytes are buffered (a read
// returns what is buffered, up to its length; 0 at the end). Asynchronous: each of these answers at
// once and its notification follows on the engine thread: SendRequestComplete, HeadersAvailable,
// DataAvailable(n), ReadComplete(n), or RequestError (after SecureFailure for a TLS failure).
//
// Failures answer false with the last error set to a WinHTTP number (http_errors.h). A body that
// ends before its Content-Length is 12030. A proxy's refusal of the CONNECT tunnel is the response,
// with that status (a 407 stays a 407). Only the final response's headers are kept. While the caller
// does not read, the body is received ahead into a buffer of "http.receiveBufferBytes" (8 MiB).
// TLS peers are verified against "http.caFile" (empty: the system's bundle).
#pragma once

#include "platform/http/http_session.h"
#include "platform/http/request_headers.h"
#include "platform/http/response_headers.h"
#include "platform/http/transfer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

class Request {
 public:
  // `path` gets a leading "/" when it lacks one; bytes a URL cannot carry are escaped.
  static std::unique_ptr<Request> open(const Connection& connection, std::string verb, std::string_view path,
                                       bool secure);
  // Closes the handle: cancels the transfer; once it returns no notification runs or follows.
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Options, until the request is sent.
  bool addHeaders(std::string_view text, HeaderMode mode);
  bool setTimeouts(const Timeouts& timeouts);
  bool setRedirectPolicy(RedirectPolicy policy);
  // A scheme of auth_scheme.h that libcurl speaks (else 87); an empty user name sets no credentials.
  bool setProxyCredentials(std::uint32_t scheme, std::string_view user, std::string_view password);
  // Null unregisters. Asynchronous sessions only.
  void setStatusCallback(StatusCallback callback);

  // `headers` are added as by addHeaders(Add); `body` goes out as the request's body.
  bool send(std::string_view headers, std::string_view body);
  bool receiveResponse();
  // Synchronous: `available` receives the count. Asynchronous: pass null; DataAvailable follows.
  bool queryDataAvailable(std::size_t* available);
  // Synchronous: `bytesRead` receives the count. Asynchronous: pass null; the buffer must stay
  // valid until ReadComplete.
  bool readData(void* buffer, std::size_t length, std::size_t* bytesRead);

  // Of the final response; nothing with the last error 12019 before it is there, 12150 when it
  // lacks the status or header.
  std::optional<int> statusCode();
  std::optional<std::string> header(std::string_view name);
  std::optional<std::string> rawHeaders();
  // The challenge of a 407 (proxy) or of any other response (server); 12150 when there is none.
  std::optional<AuthSchemes> authSchemes();
  // Set when the request failed with 12175.
  std::uint32_t secureFailureFlags();

  // Ends the transfer from any thread: waiting calls, pending steps and every later call fail with
  // 12017; bytes still buffered are not handed out.
  void cancel();

 private:
  friend class Transfer;
  // The handle a notification gets: it shares the transfer and closes nothing.
  explicit Request(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)), owner_(false) {}
  Request(std::shared_ptr<Transfer> transfer, TransferOptions options)
      : transfer_(std::move(transfer)), owner_(true), options_(std::move(options)) {}

  bool editable();
  std::optional<ResponseHeaders> headersOrError();

  std::shared_ptr<Transfer> transfer_;
  const bool owner_;
  TransferOptions options_;
  bool sent_ = false;
};

}  // namespace platform::http
