// The kernel's process-event connector (netlink, NETLINK_CONNECTOR / CN_IDX_PROC), read for exec events.
// Listening needs CAP_NET_ADMIN in the initial user namespace and a process in the initial pid
// namespace; the kernel acknowledges a permitted listen request, and open() waits for that answer.
#pragma once

#include "platform/base/unique_fd.h"

#include <sys/types.h>

#include <memory>
#include <vector>

namespace platform {

class ProcConnector {
 public:
  // A listening connector, or null (last error set) when the kernel refuses or does not answer
  // within `ackWaitMs`.
  static std::unique_ptr<ProcConnector> open(int ackWaitMs);

  // Tells the kernel this listener is gone, so it stops counting it.
  ~ProcConnector();

  ProcConnector(const ProcConnector&) = delete;
  ProcConnector& operator=(const ProcConnector&) = delete;

  int fd() const { return socket_.get(); }

  // Reads what one receive gives and appends the process ids of its exec events. False when the socket
  // failed for good; a lost burst (receive buffer overrun) is not a failure.
  bool readExecEvents(std::vector<pid_t>& processIds);

 private:
  explicit ProcConnector(UniqueFd socket) : socket_(std::move(socket)) {}

  UniqueFd socket_;
};

}  // namespace platform
