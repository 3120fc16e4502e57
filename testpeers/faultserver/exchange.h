// One connection of the fault server: reads each request, logs it, answers it as its script says.
#pragma once

#include "testpeers/faultserver/peer_stream.h"

#include <atomic>
#include <mutex>
#include <string>

namespace faultserver {

// The requests seen, appended to a file as blocks: the request line, its header lines,
// "body-bytes: N" and an empty line. Each block is written whole before the answer goes out.
class RequestLog {
 public:
  explicit RequestLog(const std::string& path);
  ~RequestLog();
  void append(const std::string& block);

 private:
  std::mutex lock_;
  int fd_ = -1;
};

struct ServerState {
  RequestLog& log;
  std::atomic<unsigned> requestSerial{0};
};

void serveConnection(PeerStream& stream, ServerState& state);

}  // namespace faultserver
