// One connection of the fault server: reads each request, logs it, answers it as its script says.
#pragma once

#include "testpeers/faultserver/peer_stream.h"

#include <atomic>
#include <map>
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
  explicit ServerState(RequestLog& requestLog) : log(requestLog) {}

  RequestLog& log;
  std::atomic<unsigned> requestSerial{0};

  // How many requests for `target` came so far, this one included.
  unsigned countRequestFor(const std::string& target);

 private:
  std::mutex countsLock_;
  std::map<std::string, unsigned> counts_;
};

void serveConnection(PeerStream& stream, ServerState& state);

}  // namespace faultserver
