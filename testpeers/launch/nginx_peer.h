// nginx as the real file server of the tests and benchmarks: serves a folder's files (ranges,
// ETags, Last-Modified) on 127.0.0.1, with its configuration, logs and temp folders in a work folder,
// each response at full speed or at most at a given rate.
#pragma once

#include "testpeers/launch/listening_peer.h"

#include <cstdint>
#include <string>

namespace peers {

class NginxPeer {
 public:
  // `limitRate`: nginx's limit_rate for every response ("20m": 20 MiB a second), none when empty.
  // Throws std::runtime_error when nginx does not start.
  NginxPeer(const std::string& root, const std::string& work, const std::string& limitRate = {});

  std::uint16_t port() const { return peer_.port; }
  std::string url(const std::string& path) const;

 private:
  ListeningPeer peer_;
};

}  // namespace peers
