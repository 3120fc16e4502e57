// Process-start events, in place of WMI's Win32_ProcessStartTrace subscription.
//
// Events come from the kernel's proc connector (exec events, netlink) when the process may listen to
// it (root in the initial namespaces), otherwise from scanning /proc every monitor.pollIntervalMs
// against a baseline taken when the subscription starts; the setting monitor.processEventSource
// ("auto", "netlink", "poll") forces one source. A process's name is the file name of its image
// (readlink /proc/<pid>/exe, never the 15-byte comm). A process whose image cannot be read by the
// time its event is handled (it has already ended, or belongs to an account we may not look at)
// raises nothing. The sink is called on the subscription's own threads, several at once
// (monitor.deliveryThreads, at least two).
#pragma once

#include "platform/events/wbem_result.h"
#include "platform/events/wql_query.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct ProcessStartEvent {
  pid_t processId = 0;
  std::string processName;  // file name of the image
  std::string imagePath;    // readlink("/proc/<pid>/exe")
};

// Receives a subscription's calls, as IWbemObjectSink does. Called on several threads at once; a call
// may block, the subscription's other threads go on delivering.
class ProcessStartSink {
 public:
  virtual ~ProcessStartSink() = default;
  virtual void indicate(const ProcessStartEvent& event) = 0;
  // The event source failed for good with `result`; no event follows.
  virtual void setStatus(HResult result) = 0;
};

enum class ProcessEventSource { kNetlink, kProcPolling };

class ProcessStartSubscription {
 public:
  // Starts delivering the starts of processes that `filter` selects. Nothing, with `error` set to
  // kWbemFailed, when no event source can be used (or the forced one cannot).
  static std::unique_ptr<ProcessStartSubscription> start(ProcessNameFilter filter,
                                                         std::shared_ptr<ProcessStartSink> sink,
                                                         HResult& error);

  // Stops the source and joins the threads; sink calls still running after monitor.stopWaitMs are
  // left to end on their own (they keep what they use alive). Not to be called from a sink call.
  ~ProcessStartSubscription();

  ProcessStartSubscription(const ProcessStartSubscription&) = delete;
  ProcessStartSubscription& operator=(const ProcessStartSubscription&) = delete;

  ProcessEventSource source() const { return source_; }

  struct State;

 private:
  ProcessStartSubscription(std::shared_ptr<State> state, ProcessEventSource source);

  std::shared_ptr<State> state_;
  ProcessEventSource source_;
  std::vector<std::thread> threads_;
};

}  // namespace platform
