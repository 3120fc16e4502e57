#include "platform/events/process_start_events.h"

#include "platform/events/proc_connector.h"
#include "platform/process/process_list.h"
#include "platform/files/settings.h"
#include "platform/base/unique_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {
namespace {

// A sink that falls this far behind loses the surplus, as with WMI's bounded delivery queue.
constexpr size_t kMaxQueuedEvents = 256;
constexpr int kMinDeliveryThreads = 2;

// What identifies one program run in a /proc scan: a reused pid has another creation time, an exec in
// place another image.
struct ProcessRun {
  std::int64_t creationTimeMs = 0;
  std::string imagePath;
  std::string exeName;  // follows from imagePath
  bool operator==(const ProcessRun&) const = default;
};

using ProcessSnapshot = std::map<pid_t, ProcessRun>;

ProcessSnapshot takeSnapshot() {
  ProcessSnapshot snapshot;
  for (ProcessInfo& process : listProcesses())
    snapshot.emplace(process.pid,
                     ProcessRun {process.creationTimeMs, std::move(process.imagePath), std::move(process.exeName)});
  return snapshot;
}

}  // namespace

struct ProcessStartSubscription::State {
  State(ProcessNameFilter nameFilter, std::shared_ptr<ProcessStartSink> eventSink)
      : filter(std::move(nameFilter)), sink(std::move(eventSink)) {}

  const ProcessNameFilter filter;
  const std::shared_ptr<ProcessStartSink> sink;
  UniqueFd wake;                             // eventfd, readable once stopping
  std::unique_ptr<ProcConnector> connector;  // the source, unless /proc is polled
  ProcessSnapshot previousScan;              // the polling source's last scan

  std::mutex lock;
  std::condition_variable queueChanged;
  std::condition_variable threadEnded;
  std::deque<ProcessStartEvent> queue;
  bool stopping = false;
  int runningThreads = 0;

  // Queues the start of `pid` for a sink call when the filter selects its image's name.
  void offer(pid_t pid, const std::string& imagePath, const std::string& exeName) {
    if (imagePath.empty() || !filter.matches(exeName)) return;
    std::lock_guard guard(lock);
    if (stopping || queue.size() >= kMaxQueuedEvents) return;
    queue.push_back(ProcessStartEvent {pid, exeName, imagePath});
    queueChanged.notify_one();
  }

  // Waits for `fd` to have input or an error to report; false once a stop is asked for.
  bool waitForInput(int fd) {
    pollfd ready[2] = {{wake.get(), POLLIN, 0}, {fd, POLLIN, 0}};
    return poll(ready, 2, -1) > 0 && !ready[0].revents && ready[1].revents;
  }

  // Sleeps `ms`, or less when a stop is asked for.
  void pause(int ms) {
    pollfd ready {wake.get(), POLLIN, 0};
    poll(&ready, 1, ms);
  }

  bool stopRequested() {
    std::lock_guard guard(lock);
    return stopping;
  }
};

namespace {

using State = ProcessStartSubscription::State;

void readConnector(State& state) {
  std::vector<pid_t> started;
  while (!state.stopRequested()) {
    if (!state.waitForInput(state.connector->fd())) continue;
    started.clear();
    if (!state.connector->readExecEvents(started)) {
      state.sink->setStatus(kWbemFailed);
      return;
    }
    for (pid_t pid : started) {
      if (std::optional<ProcessInfo> process = readProcess(pid))
        state.offer(pid, process->imagePath, process->exeName);
    }
  }
}

void pollProcesses(State& state, int intervalMs) {
  for (;;) {
    state.pause(intervalMs);
    if (state.stopRequested()) return;
    ProcessSnapshot scan = takeSnapshot();
    for (const auto& [pid, run] : scan) {
      auto before = state.previousScan.find(pid);
      if (before == state.previousScan.end() || !(before->second == run))
        state.offer(pid, run.imagePath, run.exeName);
    }
    state.previousScan = std::move(scan);
  }
}

void deliverEvents(State& state) {
  for (;;) {
    std::unique_lock guard(state.lock);
    state.queueChanged.wait(guard, [&] { return state.stopping || !state.queue.empty(); });
    if (state.stopping) return;
    ProcessStartEvent event = std::move(state.queue.front());
    state.queue.pop_front();
    guard.unlock();
    try {
      state.sink->indicate(event);
    } catch (...) {
      // A failing sink call must not take the delivery thread with it; the sink logs its own failures.
    }
  }
}

// Runs `body` on a thread that keeps the state alive and counts itself out when it ends.
std::thread startCountedThread(const std::shared_ptr<State>& state, void (*body)(State&, int), int argument) {
  {
    std::lock_guard guard(state->lock);
    ++state->runningThreads;
  }
  return std::thread([state, body, argument] {
    body(*state, argument);
    std::lock_guard guard(state->lock);
    --state->runningThreads;
    state->threadEnded.notify_all();
  });
}

int settingMs(std::string_view key, std::int64_t builtInDefault) {
  return static_cast<int>(std::clamp<std::int64_t>(settingInteger(key, builtInDefault), 1, 3600000));
}

}  // namespace

std::unique_ptr<ProcessStartSubscription> ProcessStartSubscription::start(ProcessNameFilter filter,
                                                                          std::shared_ptr<ProcessStartSink> sink,
                                                                          HResult& error) {
  auto state = std::make_shared<State>(std::move(filter), std::move(sink));
  state->wake = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::string wanted = settingText("monitor.processEventSource", "auto");
  if (wanted != "poll") state->connector = ProcConnector::open(settingMs("monitor.netlinkAckWaitMs", 1000));
  if (!state->wake || (wanted == "netlink" && !state->connector)) {
    error = kWbemFailed;
    return nullptr;
  }
  ProcessEventSource source = state->connector ? ProcessEventSource::kNetlink : ProcessEventSource::kProcPolling;
  if (source == ProcessEventSource::kProcPolling) state->previousScan = takeSnapshot();

  std::unique_ptr<ProcessStartSubscription> subscription(new ProcessStartSubscription(state, source));
  if (source == ProcessEventSource::kNetlink)
    subscription->threads_.push_back(startCountedThread(state, [](State& s, int) { readConnector(s); }, 0));
  else
    subscription->threads_.push_back(
        startCountedThread(state, pollProcesses, settingMs("monitor.pollIntervalMs", 500)));
  int deliveryThreads = static_cast<int>(
      std::clamp<std::int64_t>(settingInteger("monitor.deliveryThreads", 4), kMinDeliveryThreads, 64));
  for (int i = 0; i < deliveryThreads; ++i)
    subscription->threads_.push_back(startCountedThread(state, [](State& s, int) { deliverEvents(s); }, 0));
  error = kSOk;
  return subscription;
}

ProcessStartSubscription::ProcessStartSubscription(std::shared_ptr<State> state, ProcessEventSource source)
    : state_(std::move(state)), source_(source) {}

ProcessStartSubscription::~ProcessStartSubscription() {
  std::unique_lock guard(state_->lock);
  state_->stopping = true;
  state_->queueChanged.notify_all();
  std::uint64_t one = 1;
  ssize_t written = write(state_->wake.get(), &one, sizeof one);
  (void)written;  // a full counter is readable already
  auto limit = std::chrono::milliseconds(settingMs("monitor.stopWaitMs", 2000));
  bool allEnded = state_->threadEnded.wait_for(guard, limit, [&] { return state_->runningThreads == 0; });
  guard.unlock();
  for (std::thread& thread : threads_) allEnded ? thread.join() : thread.detach();
}

}  // namespace platform
