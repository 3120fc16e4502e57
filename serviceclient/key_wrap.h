// Wrapping the request key with the service's public key.
#pragma once

#include "serviceclient/request_key.h"

#include <string>

// `out` becomes the base64 of the RSA-OAEP-wrapped key (344 characters for the 2048-bit key).
// Answers 0, 4 (no memory) or 8 (the key could not be wrapped).
int wrapRequestKey(const RequestKey& key, std::string& out);
