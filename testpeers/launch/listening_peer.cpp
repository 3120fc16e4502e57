#include "testpeers/launch/listening_peer.h"

#include "testpeers/launch/loopback_probe.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace peers {
namespace {

constexpr int kAttempts = 5;
constexpr auto kStartLimit = std::chrono::seconds(15);
constexpr auto kProbeLimit = std::chrono::seconds(2);
constexpr auto kProbePause = std::chrono::milliseconds(10);

}  // namespace

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ListeningPeer startListeningPeer(const ListeningPeerSpec& spec) {
  std::string command;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ListeningPeer peer;
    peer.port = freeLoopbackPort();
    std::vector<std::string> argv = spec.commandFor(peer.port);
    command = argv.front();
    peer.process = std::make_unique<PeerProcess>(argv, spec.errorFile);
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<std::string> answer = askLoopback(peer.port, spec.probe, kProbeLimit);
      if (answer && spec.answeredByUs(*answer)) return peer;
      // Not up yet, or another process holds the port and ours is about to give up.
      if (peer.process->wait(kProbePause)) break;
    }
  }
  throw std::runtime_error(command + " did not start on 127.0.0.1: " + fileText(spec.errorFile));
}

}  // namespace peers
