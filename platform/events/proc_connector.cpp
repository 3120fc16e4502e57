#include "platform/events/proc_connector.h"

#include "platform/base/win_error.h"

#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

constexpr size_t kMessageBytes = 8192;
constexpr Win32Error kErrorInternalError = 1359;

std::atomic<bool> nextReadFails{false};
std::atomic<bool> opensFail{false};

// Tokens of our requests, so our acknowledgement is told from other listeners': the kernel answers in
// the "ack" field with the token plus one (it numbers the sequence field itself).
std::uint32_t nextToken() {
  static std::atomic<std::uint32_t> counter{0};
  return (static_cast<std::uint32_t>(getpid()) << 12) ^ counter.fetch_add(1);
}

bool sendMulticastOperation(int fd, proc_cn_mcast_op operation, std::uint32_t token) {
  alignas(nlmsghdr) unsigned char buffer[NLMSG_SPACE(sizeof(cn_msg) + sizeof(operation))] = {};
  nlmsghdr header {};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(operation));
  header.nlmsg_type = NLMSG_DONE;
  header.nlmsg_pid = static_cast<__u32>(getpid());
  cn_msg message {};
  message.id.idx = CN_IDX_PROC;
  message.id.val = CN_VAL_PROC;
  message.ack = token;
  message.len = sizeof(operation);
  std::memcpy(buffer, &header, sizeof header);
  std::memcpy(buffer + NLMSG_HDRLEN, &message, sizeof message);
  std::memcpy(buffer + NLMSG_HDRLEN + sizeof message, &operation, sizeof operation);
  return send(fd, buffer, header.nlmsg_len, 0) == static_cast<ssize_t>(header.nlmsg_len);
}

struct ConnectorEvent {
  std::uint32_t acknowledgement = 0;
  proc_event event {};
};

// Calls `visit` for every process event of one datagram sent by the kernel. The event is copied out
// of the datagram: it is not aligned for its 64-bit members there.
template <typename Visit>
void forEachEvent(const unsigned char* data, size_t length, Visit visit) {
  constexpr size_t kEventHeader = offsetof(proc_event, event_data);
  size_t offset = 0;
  while (offset + NLMSG_HDRLEN <= length) {
    nlmsghdr header {};
    std::memcpy(&header, data + offset, sizeof header);
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > length - offset) break;
    const unsigned char* start = data + offset + NLMSG_HDRLEN;
    size_t payload = header.nlmsg_len - NLMSG_HDRLEN;
    offset += NLMSG_ALIGN(header.nlmsg_len);
    if (payload < sizeof(cn_msg) + kEventHeader) continue;
    cn_msg message {};
    std::memcpy(&message, start, sizeof(cn_msg));
    if (message.id.idx != CN_IDX_PROC || message.id.val != CN_VAL_PROC) continue;
    size_t eventBytes = std::min<size_t>({payload - sizeof(cn_msg), message.len, sizeof(proc_event)});
    if (eventBytes < kEventHeader) continue;
    ConnectorEvent entry;
    entry.acknowledgement = message.ack;
    std::memcpy(&entry.event, start + sizeof(cn_msg), eventBytes);
    visit(entry);
  }
}

// One datagram from the kernel (sender port 0); 0 for one from anywhere else, -1 on failure.
ssize_t receiveFromKernel(int fd, unsigned char* buffer, size_t size) {
  sockaddr_nl sender {};
  socklen_t senderLength = sizeof sender;
  ssize_t got = recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (got < 0) return -1;
  return sender.nl_pid == 0 ? got : 0;
}

std::int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits for the kernel's answer to our listen request; true when it came without an error.
bool awaitAcknowledgement(int fd, std::uint32_t token, int waitMs) {
  alignas(nlmsghdr) unsigned char buffer[kMessageBytes];
  std::int64_t deadline = monotonicMs() + waitMs;
  for (std::int64_t left = waitMs; left > 0; left = deadline - monotonicMs()) {
    pollfd ready {fd, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    ssize_t got = receiveFromKernel(fd, buffer, sizeof buffer);
    if (got < 0 && errno != ENOBUFS && errno != EINTR) return false;
    int answer = -1;
    forEachEvent(buffer, got > 0 ? static_cast<size_t>(got) : 0, [&](const ConnectorEvent& entry) {
      if (entry.event.what == proc_event::PROC_EVENT_NONE && entry.acknowledgement == token + 1)
        answer = static_cast<int>(entry.event.event_data.ack.err);
    });
    if (answer >= 0) {
      if (answer != 0) setLastError(win32FromErrno(answer));
      return answer == 0;
    }
  }
  setLastError(kWaitTimeout);
  return false;
}

}  // namespace

std::unique_ptr<ProcConnector> ProcConnector::open(int ackWaitMs, int receiveBufferBytes) {
  if (opensFail.load()) {
    setLastError(kErrorInternalError);
    return nullptr;
  }
  UniqueFd socket(::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR));
  sockaddr_nl address {};
  address.nl_family = AF_NETLINK;
  address.nl_groups = CN_IDX_PROC;
  if (!socket || bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    setLastErrorFromErrno();
    return nullptr;
  }
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  std::uint32_t token = nextToken();
  if (!sendMulticastOperation(socket.get(), PROC_CN_MCAST_LISTEN, token)) {
    setLastErrorFromErrno();
    return nullptr;
  }
  std::unique_ptr<ProcConnector> connector(new ProcConnector(std::move(socket)));
  if (!awaitAcknowledgement(connector->fd(), token, ackWaitMs)) return nullptr;
  return connector;
}

ProcConnector::~ProcConnector() { sendMulticastOperation(socket_.get(), PROC_CN_MCAST_IGNORE, nextToken()); }

ConnectorRead ProcConnector::readExecEvents(std::vector<pid_t>& processIds) {
  alignas(nlmsghdr) unsigned char buffer[kMessageBytes];
  ssize_t got = receiveFromKernel(socket_.get(), buffer, sizeof buffer);
  if (nextReadFails.exchange(false)) {
    setLastError(kErrorInternalError);
    return ConnectorRead::kFailed;
  }
  if (got < 0) {
    if (errno == ENOBUFS) return ConnectorRead::kOverrun;
    if (errno == EINTR || errno == EAGAIN) return ConnectorRead::kEvents;
    setLastErrorFromErrno();
    return ConnectorRead::kFailed;
  }
  forEachEvent(buffer, static_cast<size_t>(got), [&](const ConnectorEvent& entry) {
    if (entry.event.what == proc_event::PROC_EVENT_EXEC)
      processIds.push_back(entry.event.event_data.exec.process_tgid);
  });
  return ConnectorRead::kEvents;
}

void setConnectorFaultForTests(ConnectorFault fault) {
  opensFail.store(fault == ConnectorFault::kBrokenSocketNoConnector);
  nextReadFails.store(fault != ConnectorFault::kNone);
}

}  // namespace platform
