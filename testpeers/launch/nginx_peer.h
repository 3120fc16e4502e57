// nginx as the real file server of the tests and benchmarks: serves a folder's files (ranges,
// ETags, Last-Modified) on 127.0.0.1, with its configuration, logs and temp folders in a work folder.
#pragma once

#include "testpeers/launch/listening_peer.h"

#include <cstdint>
#include <string>

namespace peers {

class NginxPeer {
 public:
  // Throws std::runtime_error when nginx does not start.
  NginxPeer(const std::string& root, const std::string& work);

  std::uint16_t port() const { return peer_.port; }
  std::string url(const std::string& path) const;

 private:
  ListeningPeer peer_;
};

}  // namespace peers
