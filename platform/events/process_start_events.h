// Process-start events, in place of WMI's Win32_ProcessStartTrace subscription.
//
// Events come from the kernel's proc connector (exec events, netlink) when the process may listen to
// it (root in the initial namespaces), otherwise from scanning /proc every monitor.pollIntervalMs
// against a baseline; the setting monitor.processEventSource ("auto", "netlink", "poll") forces one
// source. The baseline holds the selected processes running when the subscription starts and every
// selected start delivered since. A process's name is the file name of its image (readlink
// /proc/<pid>/exe, never the 15-byte comm). A process whose image cannot be read by the time its event
// is handled (it has already ended, or belongs to an account we may not look at) raises nothing. The
// sink is called on the subscription's own threads, several at once (monitor.deliveryThreads, at
// least two), from a queue of at most monitor.eventQueueLimit events.
//
// Starts that may have been missed (the netlink receive buffer overran, the socket failed, the queue
// was full) are reported to the sink's setStatus and recovered with one /proc scan against the
// baseline; a failed socket is replaced by a new one, or by polling when none can be had.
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
  // Starts may have been missed: kWbemQueueOverflow when events were dropped, kWbemFailed when the
  // event source failed and was replaced; `text` tells what happened. Delivery goes on.
  virtual void setStatus(HResult result, const std::string& text) = 0;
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

  // The source it started with.
  ProcessEventSource source() const { return source_; }

  struct State;

 private:
  ProcessStartSubscription(std::shared_ptr<State> state, ProcessEventSource source);

  std::shared_ptr<State> state_;
  ProcessEventSource source_;
  std::vector<std::thread> threads_;
};

}  // namespace platform
