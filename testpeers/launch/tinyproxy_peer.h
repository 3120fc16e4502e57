// tinyproxy as the real HTTP proxy of the tests: Basic authentication with the given user and
// password (407 without them), CONNECT for https, on 127.0.0.1.
#pragma once

#include "testpeers/launch/listening_peer.h"

#include <cstdint>
#include <string>

namespace peers {

class TinyproxyPeer {
 public:
  // Throws std::runtime_error when tinyproxy does not start.
  TinyproxyPeer(const std::string& work, const std::string& user, const std::string& password);

  std::uint16_t port() const { return peer_.port; }
  // What the proxy logged so far.
  std::string log() const;

 private:
  std::string work_;
  ListeningPeer peer_;
};

}  // namespace peers
