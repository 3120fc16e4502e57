// The encrypted envelope of every request and answer: the plain document under AES-128-CBC with a
// fresh request key, the key wrapped with the service's RSA public key (OAEP, SHA-1), both in base64
// in an "encrypted" document together with the client and replay identifiers.
#pragma once

#include "serviceclient/request_key.h"

#include <string>

// Results of encryptRequest.
inline constexpr int kEnvelopeDone = 0;
inline constexpr int kEnvelopeNoMemory = 4;          // an allocation of the key wrapping failed
inline constexpr int kEnvelopeKeyNotWrapped = 8;     // the key could not be wrapped
inline constexpr int kEnvelopeNotBuilt = 10;         // any other building failure
// Results of decryptResponse besides kEnvelopeDone.
inline constexpr int kEnvelopeException = 4;         // an exception outside the decryption
inline constexpr int kEnvelopeNotUsable = 7;         // the answer is not a usable envelope
inline constexpr int kEnvelopeNotDecrypted = 9;      // the data could not be decrypted
inline constexpr int kEnvelopeParserError = 256;     // decrypted, but the answer's XML had an error

// Fills `key` with a new random key and builds the request envelope of `plain` into `envelope`.
int encryptRequest(RequestKey& key, const std::string& plain, std::string& envelope);

// Decodes the answer envelope with the request's key into `plain` (empty unless the result is 0 or
// 256). The answer's "guid" and "replay" are stored before the data is decrypted.
int decryptResponse(const RequestKey& key, const std::string& answer, std::string& plain);
