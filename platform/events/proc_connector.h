// The kernel's process-event connector (netlink, NETLINK_CONNECTOR / CN_IDX_PROC), read for exec events.
// Listening needs CAP_NET_ADMIN in the initial user namespace and a process in the initial pid
// namespace; the kernel acknowledges a permitted listen request, and open() waits for that answer.
#pragma once

#include "platform/base/unique_fd.h"

#include <sys/types.h>

#include <memory>
#include <vector>

namespace platform {

enum class ConnectorRead {
  kEvents,   // what the receive gave was read (possibly no exec event)
  kOverrun,  // the receive buffer overran: the kernel dropped events since the last read
  kFailed,   // the socket failed for good (the last error tells why)
};

class ProcConnector {
 public:
  // A listening connector with a receive buffer of `receiveBufferBytes`, or null (last error set)
  // when the kernel refuses or does not answer within `ackWaitMs`.
  static std::unique_ptr<ProcConnector> open(int ackWaitMs, int receiveBufferBytes);

  // Tells the kernel this listener is gone, so it stops counting it.
  ~ProcConnector();

  ProcConnector(const ProcConnector&) = delete;
  ProcConnector& operator=(const ProcConnector&) = delete;

  int fd() const { return socket_.get(); }

  // Reads what one receive gives and appends the process ids of its exec events.
  ConnectorRead readExecEvents(std::vector<pid_t>& processIds);

 private:
  explicit ProcConnector(UniqueFd socket) : socket_(std::move(socket)) {}

  UniqueFd socket_;
};

// Test seam. kBrokenSocket: the next read of a connector fails as a broken socket does (last error
// 1359); kBrokenSocketNoConnector: that, and every later open fails too, until kNone.
enum class ConnectorFault { kNone, kBrokenSocket, kBrokenSocketNoConnector };
void setConnectorFaultForTests(ConnectorFault fault);

}  // namespace platform
