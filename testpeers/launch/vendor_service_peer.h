// The vendor-service double (zjq-vendor-service) started for one test, plain or over TLS, with the
// scenario lines it is given, recording each request in a folder of its own under `work`.
#pragma once

#include "testpeers/launch/fault_server_peer.h"
#include "testpeers/launch/peer_process.h"
#include "testpeers/vendorservice/request_record.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

struct VendorServiceSetup {
  std::string serviceKeyPem;       // the service's private key, a PEM file
  std::string ivHex;               // the envelope's IV, 32 hexadecimal digits
  const TlsIdentity* tls = nullptr;
  std::string scenarioFile;        // a scenario (service_scenario.h), or empty
  std::vector<std::string> rules;  // scenario lines, after the file's
};

class VendorServicePeer {
 public:
  // Throws std::runtime_error, with what the service wrote to its error file, when it does not start.
  VendorServicePeer(const std::string& work, const VendorServiceSetup& setup);

  std::uint16_t port() const { return port_; }
  // "http(s)://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;

  // Until the service has recorded one more request, at most `limit`; false when none came.
  bool waitForRequest(std::chrono::milliseconds limit);

  // Every request recorded so far, in the order they came.
  std::vector<vendorservice::RecordedRequest> requests() const;

 private:
  std::string recordFolder_;
  bool tls_;
  std::unique_ptr<PeerProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace peers
