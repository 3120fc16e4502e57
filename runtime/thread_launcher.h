// Runs a function on a detached thread that cleans up after itself.
#pragma once

#include <cstdint>

using ThreadFunction = void (*)(void* argument);

// Identifies a started thread for logs; 0 when none was started. It refers to nothing the caller
// could wait on or close: the thread is detached and frees its own start record.
using ThreadToken = std::uint64_t;

// Starts `function(argument)` on a new detached thread and gives the running thread a chance to
// start first. 0 for a null function or when no thread can be created.
ThreadToken startThread(ThreadFunction function, void* argument);
