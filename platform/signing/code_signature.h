// Trust check of a file's appended code signature; the stand-in for WinVerifyTrust with the
// generic verify action. The signer's chain must end in the dedicated code-signing trust bundle
// (never the system store); the signer must carry the code-signing usage and, where it lists key
// usages, digital signatures; every certificate above it that lists extended usages must allow
// code signing; every certificate but the trust anchor is checked against its issuer's revocation
// list. The time-stamp's chain is held to the same rules with the time-stamping usage.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

// Results numbered as WinVerifyTrust numbers them.
using TrustResult = std::uint32_t;
inline constexpr TrustResult kTrustSuccess = 0;
inline constexpr TrustResult kTrustNoSignature = 0x800B0100;          // TRUST_E_NOSIGNATURE
inline constexpr TrustResult kTrustSubjectFormUnknown = 0x800B0003;   // malformed signature block
inline constexpr TrustResult kTrustFileUnreadable = 0x80070002;       // file missing or unreadable
inline constexpr TrustResult kTrustBadDigest = 0x80096010;            // content changed after signing
inline constexpr TrustResult kTrustBadSignature = 0x80090006;         // NTE_BAD_SIGNATURE
inline constexpr TrustResult kTrustNoSignerCertificate = 0x80096002;  // TRUST_E_NO_SIGNER_CERT
inline constexpr TrustResult kTrustTimeStamp = 0x80096005;            // TRUST_E_TIME_STAMP
inline constexpr TrustResult kCertExpired = 0x800B0101;               // CERT_E_EXPIRED
inline constexpr TrustResult kCertUntrustedRoot = 0x800B0109;         // CERT_E_UNTRUSTEDROOT
inline constexpr TrustResult kCertChaining = 0x800B010A;              // CERT_E_CHAINING
inline constexpr TrustResult kCertRevoked = 0x800B010C;               // CERT_E_REVOKED
inline constexpr TrustResult kCertWrongUsage = 0x800B0110;            // CERT_E_WRONG_USAGE
inline constexpr TrustResult kRevocationOffline = 0x80092013;         // CRYPT_E_REVOCATION_OFFLINE

enum class RevocationRetrieval {
  CacheOnly,  // revocation lists only from the cache folder
  Network,    // missing lists are fetched from the distribution points into the cache first
};

struct TrustPolicy {
  std::string trustBundle;     // PEM certificates; each one is a trust anchor
  std::string crlCacheFolder;  // revocation lists, DER or PEM, any file name
  long fetchTimeoutMs = 15000;
  std::size_t maxCrlBytes = 10u << 20;

  // codeSign.trustBundle, codeSign.crlCacheFolder, codeSign.crlFetchTimeoutMs, codeSign.crlMaxBytes.
  static TrustPolicy fromSettings();
};

struct TrustVerdict {
  TrustResult result = kTrustNoSignature;
  std::string detail;                 // what failed and in which file; empty on success
  std::optional<std::time_t> signedAt;  // the verified time-stamp's time, when there is one
};

TrustVerdict verifyFileTrust(const std::string& path, RevocationRetrieval retrieval, const TrustPolicy& policy);
TrustVerdict verifyFileTrust(const std::string& path, RevocationRetrieval retrieval);

}  // namespace platform
