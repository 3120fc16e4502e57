// One request of the service client as the transport takes it: the URL in two parts, the body, the
// verb, and the session's proxy settings (not owned; they outlive the message).
#pragma once

#include "serviceclient/proxy_details.h"

#include <string>

namespace zarvo_tyx {

class Message {
 public:
  // The verb is "POST".
  Message(std::string baseUrl, std::string extensionUrl, std::string body, const ProxyDetails& proxy);
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;
  virtual ~Message();

  const std::string& baseUrl() const { return baseUrl_; }
  // Appended to the base URL; the requests of this system leave it empty.
  const std::string& extensionUrl() const { return extensionUrl_; }
  const std::string& body() const { return body_; }
  // The agent replaces the body with its gzip form.
  void setBody(std::string body) { body_ = std::move(body); }
  const std::string& verb() const { return verb_; }
  const ProxyDetails& proxy() const { return *proxy_; }

 private:
  std::string baseUrl_;
  std::string extensionUrl_;
  std::string body_;
  std::string verb_ = "POST";
  const ProxyDetails* proxy_;
};

}  // namespace zarvo_tyx
