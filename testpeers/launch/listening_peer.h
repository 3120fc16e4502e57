// Starting a peer program that takes the port it is told: on a free port, tried again on another
// when some other process took the port first. The peer is ready once it answers a probe as only
// this instance can.
#pragma once

#include "testpeers/launch/peer_process.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace peers {

struct ListeningPeerSpec {
  std::function<std::vector<std::string>(std::uint16_t port)> commandFor;  // also writes its configuration
  std::string probe;                                                       // an HTTP request
  std::function<bool(const std::string& answer)> answeredByUs;
  std::string errorFile;
};

struct ListeningPeer {
  std::unique_ptr<PeerProcess> process;
  std::uint16_t port = 0;
};

// Throws std::runtime_error, with what the peer wrote to its error file, when it does not come up.
ListeningPeer startListeningPeer(const ListeningPeerSpec& spec);

// The text of a small file (a peer's error file or log).
std::string fileText(const std::string& path);

}  // namespace peers
