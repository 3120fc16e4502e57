#include "testpeers/faultserver/peer_stream.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace faultserver {

PeerStream::PeerStream(int fd, SSL_CTX* tls) : fd_(fd) {
  if (!tls) return;
  ssl_ = SSL_new(tls);
  ok_ = ssl_ && SSL_set_fd(ssl_, fd_) == 1 && SSL_accept(ssl_) == 1;
}

PeerStream::~PeerStream() {
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) close(fd_);
}

long PeerStream::readSome(char* buffer, std::size_t length) {
  if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(length));
  ssize_t count;
  do count = recv(fd_, buffer, length, 0);
  while (count < 0 && errno == EINTR);
  return count;
}

bool PeerStream::fill() {
  char chunk[16384];
  long count = readSome(chunk, sizeof chunk);
  if (count <= 0) return false;
  buffered_.append(chunk, static_cast<std::size_t>(count));
  return true;
}

bool PeerStream::readLine(std::string& line) {
  std::size_t end;
  while ((end = buffered_.find('\n')) == std::string::npos)
    if (!fill()) return false;
  line = buffered_.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  buffered_.erase(0, end + 1);
  return true;
}

bool PeerStream::readExactly(std::size_t length, std::string& out) {
  while (buffered_.size() < length)
    if (!fill()) return false;
  out = buffered_.substr(0, length);
  buffered_.erase(0, length);
  return true;
}

bool PeerStream::write(std::string_view bytes) {
  while (!bytes.empty()) {
    long count = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                      : send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0 && !ssl_ && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

void PeerStream::awaitClose() {
  char scratch[4096];
  while (readSome(scratch, sizeof scratch) > 0) {
  }
}

void PeerStream::reset() {
  // An abortive close drops what the kernel has not sent yet: the bytes written so far go first
  // (as long as the client takes them within a few seconds).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int unacknowledged = 0;
  while (ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  linger abortive{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close(fd_);
  fd_ = -1;
}

}  // namespace faultserver
