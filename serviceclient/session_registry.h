// The open sessions by handle, behind one lock. A handle is a number that is never given out again,
// so a closed or made-up handle is never taken for a session. A request holds its session while it
// runs, so a close from another thread frees the session only after that request.
#pragma once

#include "serviceclient/tyx_client.h"
#include "zarvojq/tyx.h"

#include <memory>

namespace session_registry {

// The new session's handle.
TYXSession* add(std::shared_ptr<TYXClient> session);

// The open session of `handle`; null when the handle is not one.
std::shared_ptr<TYXClient> find(TYXSession* handle);

// Takes the session out; null when the handle is not one.
std::shared_ptr<TYXClient> remove(TYXSession* handle);

}  // namespace session_registry
