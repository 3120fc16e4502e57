// Finding a free port on 127.0.0.1 and asking a peer on it one plain HTTP question, for peers that
// cannot report the port they took.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace peers {

// A port nobody listens on now; another process may still take it before the peer does.
std::uint16_t freeLoopbackPort();

// The whole answer to `request` sent to 127.0.0.1:`port`, or nothing when nobody answers within `limit`.
std::optional<std::string> askLoopback(std::uint16_t port, const std::string& request, std::chrono::milliseconds limit);

}  // namespace peers
