// The broker through which the session's requests send their messages and time them: it keeps
// one agent (created by the first send) and writes one timing line per send.
#pragma once

#include "serviceclient/http_agent.h"
#include "serviceclient/message.h"

#include <memory>
#include <string>

namespace zarvo_tyx {

inline constexpr int kRequestTimeoutSeconds = 60;
inline constexpr int kPlainRequestTimeoutSeconds = 125;

class CommunicationBroker {
 public:
  virtual ~CommunicationBroker() = default;
  virtual int send(Message& message, std::string& answer, int timeoutSeconds) = 0;
  virtual int sendPlain(Message& message, std::string& answer) = 0;
};

class RestfulCommunicationBroker : public CommunicationBroker {
 public:
  // The transport status; `answer` holds the gunzipped answer. The agent's exception passes through.
  int send(Message& message, std::string& answer, int timeoutSeconds) override;
  // The same without compression, with a time-out of 125 seconds.
  int sendPlain(Message& message, std::string& answer) override;

 private:
  HTTPCommunicationAgent& agent();

  std::unique_ptr<HTTPCommunicationAgent> agent_;
};

}  // namespace zarvo_tyx
