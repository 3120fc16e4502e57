#include "platform/sync/work_item.h"

#include "platform/base/win_error.h"

#include <system_error>
#include <thread>

namespace platform {

bool queueUserWorkItem(WorkItemRoutine routine, void* context, std::uint32_t) {
  try {
    std::thread(routine, context).detach();
    return true;
  } catch (const std::system_error& error) {
    setLastError(win32FromErrno(error.code().value()));
    return false;
  }
}

}  // namespace platform
