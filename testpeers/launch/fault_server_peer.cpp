#include "testpeers/launch/fault_server_peer.h"

#include "testpeers/launch/listening_peer.h"

#include <stdexcept>

namespace peers {

FaultServerPeer::FaultServerPeer(const std::string& work, const TlsIdentity* tls)
    : logPath_(work + "/faultserver-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".log"),
      tls_(tls != nullptr) {
  std::vector<std::string> argv{ZJQ_FAULTSERVER_PATH, "--log", logPath_};
  if (tls) argv.insert(argv.end(), {"--tls", tls->certificateChain, tls->privateKey});
  std::string errorFile = logPath_ + ".stderr";
  process_ = std::make_unique<PeerProcess>(argv, errorFile);
  std::optional<std::string> line = process_->readLine(std::chrono::seconds(15));
  if (!line || !line->starts_with("port "))
    throw std::runtime_error("the fault server did not start: " + fileText(errorFile));
  port_ = static_cast<std::uint16_t>(std::stoul(line->substr(5)));
}

std::string FaultServerPeer::url(const std::string& target) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<std::string> FaultServerPeer::requests() const {
  std::string text = fileText(logPath_);
  std::vector<std::string> blocks;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string::npos) break;
    blocks.push_back(text.substr(start, end - start + 1));
    start = end + 2;
  }
  return blocks;
}

}  // namespace peers
