#include "platform/events/process_start_events.h"

#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"
#include "platform/events/proc_connector.h"
#include "platform/files/settings.h"
#include "platform/process/process_list.h"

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

constexpr int kMinDeliveryThreads = 2;
constexpr int kReceiveBufferBytes = 1 << 20;

// What identifies one program run: a reused pid has another creation time, an exec in place another
// image.
struct ProcessRun {
  std::int64_t creationTimeMs = 0;
  std::string imagePath;
  bool operator==(const ProcessRun&) const = default;
};

// A selected process the subscription knows of: running when it started, or delivered since.
struct KnownRun {
  ProcessRun run;
  bool delivered = false;
};

int settingMs(std::string_view key, std::int64_t builtInDefault) {
  return static_cast<int>(std::clamp<std::int64_t>(settingInteger(key, builtInDefault), 1, 3600000));
}

struct SubscriptionSettings {
  int pollIntervalMs = settingMs("monitor.pollIntervalMs", 500);
  int netlinkAckWaitMs = settingMs("monitor.netlinkAckWaitMs", 1000);
  size_t queueLimit =
      static_cast<size_t>(std::clamp<std::int64_t>(settingInteger("monitor.eventQueueLimit", 256), 1, 65536));
};

}  // namespace

struct ProcessStartSubscription::State {
  State(ProcessNameFilter nameFilter, std::shared_ptr<ProcessStartSink> eventSink)
      : filter(std::move(nameFilter)), sink(std::move(eventSink)) {}

  const ProcessNameFilter filter;
  const std::shared_ptr<ProcessStartSink> sink;
  const SubscriptionSettings settings;
  UniqueFd wake;                             // eventfd, readable once stopping
  std::unique_ptr<ProcConnector> connector;  // the reader thread's, unless /proc is polled

  std::mutex scanLock;  // taken before `lock`
  std::map<pid_t, KnownRun> baseline;

  std::mutex lock;
  std::condition_variable queueChanged;
  std::condition_variable threadEnded;
  std::deque<ProcessStartEvent> queue;
  bool stopping = false;
  bool startsDropped = false;  // since the last recovery, a start found the queue full
  int runningThreads = 0;

  // Queues the start for a sink call; false when the subscription stops or the queue is full (the
  // first such start since the last recovery is reported).
  bool offer(pid_t pid, const ProcessRun& run) {
    {
      std::lock_guard guard(lock);
      if (stopping) return false;
      if (queue.size() < settings.queueLimit) {
        queue.push_back(ProcessStartEvent {pid, exeNameOf(run.imagePath), run.imagePath});
        queueChanged.notify_one();
        return true;
      }
      if (std::exchange(startsDropped, true)) return false;
    }
    sink->setStatus(kWbemQueueOverflow, "the process event queue is full: starts are dropped until it has room");
    return false;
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

// Process `pid` as it runs now when the filter selects it. Its image is read first: nothing else is
// read of a process that is not selected.
std::optional<ProcessRun> selectedRun(const State& state, pid_t pid) {
  std::optional<ProcessHandle> process = ProcessHandle::open(pid);
  if (!process) return std::nullopt;
  std::string imagePath = process->imagePath();
  if (imagePath.empty() || !state.filter.matches(exeNameOf(imagePath))) return std::nullopt;
  std::optional<std::int64_t> created = process->creationTimeMs();
  if (!created) return std::nullopt;
  return ProcessRun {*created, std::move(imagePath)};
}

std::map<pid_t, ProcessRun> scanSelected(const State& state) {
  std::map<pid_t, ProcessRun> runs;
  for (pid_t pid : listProcessIds()) {
    if (std::optional<ProcessRun> run = selectedRun(state, pid)) runs.emplace(pid, std::move(*run));
  }
  return runs;
}

void takeBaseline(State& state) {
  std::lock_guard guard(state.scanLock);
  for (auto& [pid, run] : scanSelected(state)) state.baseline.emplace(pid, KnownRun {std::move(run), false});
}

// One /proc scan: offers every selected process the baseline does not know, and makes what runs now
// the baseline (less what the queue had no room for, so a later scan offers it again).
void offerStartsSinceBaseline(State& state) {
  std::lock_guard guard(state.scanLock);
  std::map<pid_t, KnownRun> next;
  for (auto& [pid, run] : scanSelected(state)) {
    auto known = state.baseline.find(pid);
    if (known != state.baseline.end() && known->second.run == run)
      next.emplace(pid, std::move(known->second));
    else if (state.offer(pid, run))
      next.emplace(pid, KnownRun {std::move(run), true});
  }
  state.baseline = std::move(next);
}

// An exec event: offered unless that very run has been delivered already (by a recovery scan).
void offerExec(State& state, pid_t pid) {
  std::optional<ProcessRun> run = selectedRun(state, pid);
  if (!run) return;
  std::lock_guard guard(state.scanLock);
  auto known = state.baseline.find(pid);
  if (known != state.baseline.end() && known->second.delivered && known->second.run == *run) return;
  if (state.offer(pid, *run))
    state.baseline[pid] = KnownRun {std::move(*run), true};
  else
    state.baseline.erase(pid);  // not delivered: the next scan offers it
}

void pollProcesses(State& state) {
  for (;;) {
    state.pause(state.settings.pollIntervalMs);
    if (state.stopRequested()) return;
    offerStartsSinceBaseline(state);
  }
}

// After the socket failed: a new one, then one scan for the starts in between. False when no new
// one can be had.
bool replaceConnector(State& state) {
  std::string error = std::to_string(lastError());
  state.connector = ProcConnector::open(state.settings.netlinkAckWaitMs, kReceiveBufferBytes);
  state.sink->setStatus(kWbemFailed, "the netlink socket failed (error " + error + "); " +
                                         (state.connector ? "subscribed again" : "watching /proc instead"));
  offerStartsSinceBaseline(state);
  return state.connector != nullptr;
}

void readConnector(State& state) {
  std::vector<pid_t> started;
  while (!state.stopRequested()) {
    if (!state.waitForInput(state.connector->fd())) continue;
    started.clear();
    ConnectorRead read = state.connector->readExecEvents(started);
    if (read == ConnectorRead::kFailed) {
      if (replaceConnector(state)) continue;
      pollProcesses(state);
      return;
    }
    if (read == ConnectorRead::kOverrun) {
      state.sink->setStatus(kWbemQueueOverflow,
                            "the netlink receive buffer overran: process events were lost; scanning /proc for them");
      offerStartsSinceBaseline(state);
    }
    for (pid_t pid : started) offerExec(state, pid);
  }
}

void deliverEvents(State& state) {
  for (;;) {
    std::unique_lock guard(state.lock);
    state.queueChanged.wait(guard, [&] { return state.stopping || !state.queue.empty(); });
    if (state.stopping) return;
    ProcessStartEvent event = std::move(state.queue.front());
    state.queue.pop_front();
    bool recover = state.startsDropped && state.queue.size() <= state.settings.queueLimit / 2;
    if (recover) state.startsDropped = false;
    guard.unlock();
    if (recover) offerStartsSinceBaseline(state);
    try {
      state.sink->indicate(event);
    } catch (...) {
      // A failing sink call must not take the delivery thread with it; the sink logs its own failures.
    }
  }
}

// Runs `body` on a thread that keeps the state alive and counts itself out when it ends.
std::thread startCountedThread(const std::shared_ptr<State>& state, void (*body)(State&)) {
  {
    std::lock_guard guard(state->lock);
    ++state->runningThreads;
  }
  return std::thread([state, body] {
    body(*state);
    std::lock_guard guard(state->lock);
    --state->runningThreads;
    state->threadEnded.notify_all();
  });
}

}  // namespace

std::unique_ptr<ProcessStartSubscription> ProcessStartSubscription::start(ProcessNameFilter filter,
                                                                          std::shared_ptr<ProcessStartSink> sink,
                                                                          HResult& error) {
  auto state = std::make_shared<State>(std::move(filter), std::move(sink));
  state->wake = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::string wanted = settingText("monitor.processEventSource", "auto");
  if (wanted != "poll") state->connector = ProcConnector::open(state->settings.netlinkAckWaitMs, kReceiveBufferBytes);
  if (!state->wake || (wanted == "netlink" && !state->connector)) {
    error = kWbemFailed;
    return nullptr;
  }
  ProcessEventSource source = state->connector ? ProcessEventSource::kNetlink : ProcessEventSource::kProcPolling;
  takeBaseline(*state);  // once listening: a start in between is in both, and its event counts

  std::unique_ptr<ProcessStartSubscription> subscription(new ProcessStartSubscription(state, source));
  subscription->threads_.push_back(
      startCountedThread(state, source == ProcessEventSource::kNetlink ? readConnector : pollProcesses));
  int deliveryThreads = static_cast<int>(
      std::clamp<std::int64_t>(settingInteger("monitor.deliveryThreads", 4), kMinDeliveryThreads, 64));
  for (int i = 0; i < deliveryThreads; ++i) subscription->threads_.push_back(startCountedThread(state, deliverEvents));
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
