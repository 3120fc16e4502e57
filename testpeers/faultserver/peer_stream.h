// One accepted connection of the fault server, plain or TLS, with buffered reads.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>

namespace faultserver {

class PeerStream {
 public:
  // With `tls`, the handshake runs first; ok() tells whether it succeeded.
  PeerStream(int fd, SSL_CTX* tls);
  ~PeerStream();
  PeerStream(const PeerStream&) = delete;
  PeerStream& operator=(const PeerStream&) = delete;

  bool ok() const { return ok_; }

  // One line without its CR LF; false at the end of the stream.
  bool readLine(std::string& line);
  // Exactly `length` bytes; false when the stream ends first.
  bool readExactly(std::size_t length, std::string& out);
  bool write(std::string_view bytes);
  // Blocks until the client closes its side.
  void awaitClose();
  // Ends the connection with a TCP reset instead of an orderly close.
  void reset();

 private:
  long readSome(char* buffer, std::size_t length);
  bool fill();

  int fd_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
  std::string buffered_;
};

}  // namespace faultserver
