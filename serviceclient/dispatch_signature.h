// The dispatch table's signature: RSA with PKCS #1 v1.5 signature padding (block type 1) around the
// raw SHA-256 digest of the signed bytes, without a DigestInfo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using Sha256 = std::array<std::uint8_t, 32>;

inline constexpr int kSignatureValid = 0;
inline constexpr int kSignatureNoMemory = 2;
inline constexpr int kSignatureUnusable = 7;  // no key, the recovery failed, or the lengths differ
inline constexpr int kSignatureMismatch = 9;
inline constexpr int kDigestFailed = 6;

// 0, or kDigestFailed.
int sha256Digest(const char* bytes, std::size_t length, Sha256& digest);

// Recovers the signature's content with the verification key and compares it with `digest`.
int verifyDispatchTableSignature(const std::vector<std::uint8_t>& signature, const Sha256& digest);
