// The crypto library's process-wide and per-thread state.
#pragma once

namespace platform {

// Initialises the crypto library now. Its teardown at exit is registered here, so it runs after
// every exit handler that is registered later: one that still waits for workers using the library
// must come after this call.
void initialiseCryptoLibrary();

// Frees the crypto library's state of the calling thread (its error queue among it). A worker thread
// calls it last, before it reports itself done, so nothing of it is left for the exit teardown.
void releaseThreadCryptoState();

}  // namespace platform
