// The fault server (zjq-faultserver) started for one test: plain, or TLS with a given certificate.
#pragma once

#include "testpeers/launch/peer_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

struct TlsIdentity {
  std::string certificateChain;  // PEM: the server certificate, then its issuers
  std::string privateKey;
};

class FaultServerPeer {
 public:
  // Its request log and error file go to `work`. Throws std::runtime_error when it does not start.
  explicit FaultServerPeer(const std::string& work, const TlsIdentity* tls = nullptr);

  std::uint16_t port() const { return port_; }
  // "http(s)://127.0.0.1:PORT" followed by `target`.
  std::string url(const std::string& target) const;

  // The requests seen so far, one block each (request line, header lines, "body-bytes: N").
  std::vector<std::string> requests() const;

 private:
  std::string logPath_;
  bool tls_;
  std::unique_ptr<PeerProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace peers
