// The layout of a signed file: the content, then the DER signature, its length as 4 little-endian
// bytes, and an 8-byte magic. The file's last 12 bytes tell whether a signature is there.
#pragma once

#include "platform/base/unique_fd.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr char kSignatureMagic[8] = {'Z', 'J', 'Q', 'S', 'I', 'G', '0', '1'};
inline constexpr std::size_t kSignatureTrailerSize = 4 + sizeof kSignatureMagic;
inline constexpr std::uint32_t kMaxSignatureSize = 4u << 20;

enum class SignatureState {
  Unreadable,  // the file cannot be opened or read
  Unsigned,    // no magic at the end
  Malformed,   // magic present, but the length does not fit the file
  Present,
};

struct EmbeddedSignature {
  SignatureState state = SignatureState::Unreadable;
  std::string problem;  // what went wrong, for every state but Present and Unsigned
  UniqueFd file;
  std::uint64_t contentLength = 0;
  std::vector<std::uint8_t> der;
};

// Opens `path` and reads its trailer and signature; every length is checked against the file size.
EmbeddedSignature openEmbeddedSignature(const std::string& path);

// Hands the content bytes (all bytes before the signature) to `consume` in chunks; false when a read
// fails or `consume` answers false.
bool readSignedContent(const EmbeddedSignature& signature,
                       const std::function<bool(std::span<const std::uint8_t>)>& consume);

// The bytes to append to the content: the DER signature, its length and the magic.
std::vector<std::uint8_t> signatureTrailer(std::span<const std::uint8_t> der);

}  // namespace platform
