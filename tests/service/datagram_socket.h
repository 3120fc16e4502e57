// A unix datagram socket bound in a test's sandbox: stands for systemd's notify socket and the
// journal's socket, and hands back what arrives.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zjqtest {

class DatagramSocket {
 public:
  explicit DatagramSocket(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    unlink(path_.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~DatagramSocket() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  DatagramSocket(const DatagramSocket&) = delete;
  DatagramSocket& operator=(const DatagramSocket&) = delete;

  bool bound() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // The next datagram, or nullopt when none arrives within `limit`.
  std::optional<std::string> receive(std::chrono::milliseconds limit) const {
    pollfd event{fd_, POLLIN, 0};
    if (poll(&event, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    char buffer[65536];
    ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
    if (count < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(count));
  }

  // The datagrams until one starts with `last`, or until none comes within `limit`.
  std::vector<std::string> receiveThrough(const std::string& last, std::chrono::milliseconds limit) const {
    std::vector<std::string> messages;
    while (std::optional<std::string> message = receive(limit)) {
      messages.push_back(*message);
      if (message->starts_with(last)) break;
    }
    return messages;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The fields of a journal datagram written in the plain KEY=value form.
inline std::map<std::string, std::string> journalFields(const std::string& datagram) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < datagram.size()) {
    size_t end = datagram.find('\n', start);
    if (end == std::string::npos) end = datagram.size();
    std::string line = datagram.substr(start, end - start);
    size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return fields;
}

}  // namespace zjqtest
