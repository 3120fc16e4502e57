// The transport of the service client: one message as one HTTP request, reduced to a transport
// status (transport_status.h). processMessage sends the body gzipped and gunzips the answer;
// processMessagePlain sends and returns the bytes as they are.
#pragma once

#include "serviceclient/message.h"

#include <string>

namespace zarvo_tyx {

class HTTPCommunicationAgent {
 public:
  virtual ~HTTPCommunicationAgent() = default;

  // Replaces the message's body with its gzip form. An answer that is not a gzip stream throws
  // the decompressor's error (gzip_body.h).
  virtual int processMessage(Message& message, std::string& answer, int timeoutSeconds);
  virtual int processMessagePlain(Message& message, std::string& answer, int timeoutSeconds);
};

}  // namespace zarvo_tyx
