#include "testpeers/launch/vendor_service_peer.h"

#include "testpeers/launch/listening_peer.h"

#include <filesystem>
#include <stdexcept>

namespace peers {

VendorServicePeer::VendorServicePeer(const std::string& work, const VendorServiceSetup& setup)
    : recordFolder_(work + "/vendor-service-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))),
      tls_(setup.tls != nullptr) {
  std::filesystem::create_directories(recordFolder_);
  std::vector<std::string> argv{ZJQ_VENDOR_SERVICE_PATH, "--service-key", setup.serviceKeyPem, "--iv", setup.ivHex,
                                "--record", recordFolder_};
  if (setup.tls) argv.insert(argv.end(), {"--tls", setup.tls->certificateChain, setup.tls->privateKey});
  if (!setup.scenarioFile.empty()) argv.insert(argv.end(), {"--scenario", setup.scenarioFile});
  for (const std::string& rule : setup.rules) argv.insert(argv.end(), {"--rule", rule});
  std::string errorFile = recordFolder_ + ".stderr";
  process_ = std::make_unique<PeerProcess>(argv, errorFile);
  std::optional<std::string> line = process_->readLine(std::chrono::seconds(15));
  if (!line || !line->starts_with("port "))
    throw std::runtime_error("the vendor-service double did not start: " + fileText(errorFile));
  port_ = static_cast<std::uint16_t>(std::stoul(line->substr(5)));
}

std::string VendorServicePeer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool VendorServicePeer::waitForRequest(std::chrono::milliseconds limit) {
  std::optional<std::string> line = process_->readLine(limit);
  return line && line->starts_with("recorded ");
}

std::vector<vendorservice::RecordedRequest> VendorServicePeer::requests() const {
  return vendorservice::readRecords(recordFolder_);
}

}  // namespace peers
