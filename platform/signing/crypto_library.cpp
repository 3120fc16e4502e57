#include "platform/signing/crypto_library.h"

#include <openssl/crypto.h>

namespace platform {

// With no option the call returns at once and registers nothing: ask for what the first error-queue
// use loads anyway.
void initialiseCryptoLibrary() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); }

void releaseThreadCryptoState() { OPENSSL_thread_stop(); }

}  // namespace platform
