// The service client's deployment values: the vendor service's hosts, the envelope's IV and the two
// RSA public keys. Each is a setting with a built-in placeholder; a deployment sets the real ones.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "serviceClient.mainHost" and "serviceClient.eventHost": a host name, optionally with ":port".
std::string mainServiceHost();
std::string eventServiceHost();

using EnvelopeIv = std::array<std::uint8_t, 16>;

// "serviceClient.initialisationVector": 32 hexadecimal digits ("0x" may precede them). Nothing when
// the value is not that.
std::optional<EnvelopeIv> envelopeInitialisationVector();

// "serviceClient.servicePublicKeyModulus": the modulus of the service's 2048-bit key as 512
// hexadecimal digits ("0x" may precede them). Answers "0x" and the digits, or "" when the value is
// not that (the key then does not validate).
std::string servicePublicKeyModulusText();

// The exponent of both public keys.
inline constexpr const char* kPublicKeyExponentText = "0x10001";

// "serviceClient.dispatchVerificationKeyModulus": the table-signing key's modulus, 512 hexadecimal
// digits ("0x" may precede them). Its 256 big-endian bytes, or nothing when the value is not that.
std::optional<std::vector<std::uint8_t>> dispatchVerificationKeyModulus();

// "serviceClient.receiveTimeoutMs": how long a request waits for answer bytes before it fails,
// unless its own time-out sets a longer limit (30000, the HTTP layer's own default).
std::chrono::milliseconds defaultReceiveTimeout();
