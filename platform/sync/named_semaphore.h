// Named semaphores shared between processes of one namespace: the system services share one, each user
// account has its own. A real maximum count; a holder that dies never leaves a count taken for good.
//
// Design: each semaphore is one 0600 file "<name>.sem" in the namespace folder, mapped shared. It holds
// the maximum, the counts taken by nobody in particular (what the initial count leaves out) and one
// slot per holding process: its identity (id, start tick, pid namespace) and the counts it holds. A
// robust process-shared mutex guards them, and every change is one store, so the lock of a process
// killed inside is taken over as it is. Waiters sleep on a shared futex word (FUTEX_WAIT_BITSET on
// CLOCK_MONOTONIC with an absolute deadline) that every release moves. A waiter that gets no count
// looks for holders that have ended (a later process with the same id is not the holder) and gives
// their counts back: at once, then every 500 ms, and when its time is up.
// A release gives back the caller's own counts first, then those nobody holds, then other processes'
// (a release by a process that holds none is allowed, as on Windows, up to the maximum).
// Every opener holds a shared flock on the file for as long as it keeps it open. An opener that gets
// the exclusive lock instead knows that nobody else has it open and sets the counts afresh, so once
// every process has closed it (or died), the next opener starts from the initial count again.
// At most 120 processes hold counts of one semaphore at once; a further one waits as if no count were
// free.
//
// Namespaces: root uses sandboxed("/run/zarvojq"); any other account "~/.local/state/zarvo/semaphores"
// in its home from the account database, so no environment variable splits an account's processes and
// no other account can take the name first. The folder is 0700 and must belong to the account; an
// object file must be a regular file of the account, never a link.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class WaitResult { Signaled, Timeout, Failed };

class NamedSemaphore {
 public:
  // Creates the semaphore `name` with the counts, or opens it when it exists (the counts of the
  // existing one stay). Null with the last error set when it can be neither created nor opened:
  // 123 for a name that could leave the namespace folder ("/", "\", "..", control characters, empty,
  // longer than 200 bytes), 87 for counts outside 0 <= initial <= maximum, 1 <= maximum <= INT32_MAX,
  // 5 when the folder or the object belongs to another account or is a link.
  static std::unique_ptr<NamedSemaphore> createOrOpen(std::string_view name, long initialCount,
                                                      long maximumCount);
  virtual ~NamedSemaphore() = default;

  // Takes one count; waits at most `timeout` (no value: without limit), on the monotonic clock.
  virtual WaitResult wait(std::optional<std::chrono::milliseconds> timeout) = 0;

  // Gives back `count`; false with the last error 298 when that would pass the maximum (the count is
  // then unchanged), 87 when `count` is not positive.
  virtual bool release(long count = 1) = 0;
};

// The calling account's namespace folder, created 0700 when missing. Empty with the last error set
// when it cannot be made or is not the account's own private folder.
std::string semaphoreNamespaceFolder();

}  // namespace platform
