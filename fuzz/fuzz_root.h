// The trust anchor of the code-signature target: a P-256 key from a fixed scalar and a self-signed
// CA certificate for it, so that a signed seed made under it once stays valid for every later run and
// every crash input replays. Fuzzing material only; nothing but the fuzz build uses it.
#pragma once

#include "tests/support/crafted_signatures.h"

namespace zjqfuzz {

// The same key and, but for its signature bytes, the same certificate on every call.
zjqtest::crafted::Credential fuzzRoot();

}  // namespace zjqfuzz
