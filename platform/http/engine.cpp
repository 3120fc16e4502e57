#include "platform/http/engine.h"

#include "platform/http/http_errors.h"
#include "platform/http/transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace platform::http {
namespace {
constexpr long kLongestPollMs = 1000;
}

Engine& Engine::instance() {
  static Engine engine;
  return engine;
}

Engine::Engine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  if (!multi_) std::abort();  // only when memory is exhausted
  thread_ = std::thread([this] { run(); });
}

Engine::~Engine() {
  {
    std::lock_guard guard(commandsLock_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

void Engine::start(std::shared_ptr<Transfer> transfer) { post({Action::Start, std::move(transfer)}); }

void Engine::abort(std::shared_ptr<Transfer> transfer, Win32Error error) {
  post({Action::Abort, std::move(transfer), error});
}

void Engine::resume(std::shared_ptr<Transfer> transfer) { post({Action::Resume, std::move(transfer)}); }

void Engine::deliver(std::shared_ptr<Transfer> transfer) {
  if (onEngineThread())
    toDeliver_.push_back(std::move(transfer));
  else
    post({Action::Deliver, std::move(transfer)});
}

void Engine::post(Command command) {
  {
    std::lock_guard guard(commandsLock_);
    commands_.push_back(std::move(command));
  }
  curl_multi_wakeup(multi_);
}

void Engine::run() {
  while (applyCommands()) {
    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);
    collectFinished();
    long idleWaitMs = enforceIdleLimits();
    deliverMarked();
    long curlWaitMs = -1;
    curl_multi_timeout(multi_, &curlWaitMs);
    long waitMs = kLongestPollMs;
    if (curlWaitMs >= 0) waitMs = std::min(waitMs, curlWaitMs);
    if (idleWaitMs >= 0) waitMs = std::min(waitMs, idleWaitMs);
    if (!toDeliver_.empty()) waitMs = 0;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMs), nullptr);
  }
  for (auto& [easy, transfer] : running_) {
    curl_multi_remove_handle(multi_, easy);
    transfer->abort(kErrorOperationCancelled);
  }
  running_.clear();
}

// False once the engine stops.
bool Engine::applyCommands() {
  std::vector<Command> commands;
  {
    std::lock_guard guard(commandsLock_);
    if (stopping_) return false;
    commands.swap(commands_);
  }
  for (const Command& command : commands) apply(command);
  return true;
}

// Only Start, Abort and Resume follow the transfer's start: a Deliver may come before it, while the
// caller still builds the easy handle.
void Engine::apply(const Command& command) {
  Transfer& transfer = *command.transfer;
  switch (command.action) {
    case Action::Start:
      if (curl_multi_add_handle(multi_, transfer.easy()) == CURLM_OK)
        running_.emplace(transfer.easy(), command.transfer);
      else
        transfer.abort(kErrorInternal);
      break;
    case Action::Abort:
      if (running_.count(transfer.easy()) != 0) remove(transfer);
      transfer.abort(command.error);
      break;
    case Action::Resume:
      if (running_.count(transfer.easy()) != 0) transfer.resumeReceiving();
      break;
    case Action::Deliver: toDeliver_.push_back(command.transfer); break;
  }
}

void Engine::collectFinished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto found = running_.find(message->easy_handle);
    if (found == running_.end()) continue;
    std::shared_ptr<Transfer> transfer = found->second;
    CURLcode result = message->data.result;  // the message is gone once the handle is removed
    remove(*transfer);
    transfer->finish(result);
  }
}

void Engine::remove(Transfer& transfer) {
  curl_multi_remove_handle(multi_, transfer.easy());
  running_.erase(transfer.easy());
}

// Ends the transfers that were idle too long; answers the wait until the next idle deadline (-1: none).
long Engine::enforceIdleLimits() {
  auto now = std::chrono::steady_clock::now();
  long nextMs = -1;
  std::vector<std::shared_ptr<Transfer>> expired;
  for (auto& [easy, transfer] : running_) {
    std::optional<std::chrono::steady_clock::time_point> deadline = transfer->idleDeadline();
    if (!deadline) continue;
    if (*deadline <= now) {
      expired.push_back(transfer);
      continue;
    }
    long leftMs = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
    nextMs = nextMs < 0 ? leftMs : std::min(nextMs, leftMs);
  }
  for (const std::shared_ptr<Transfer>& transfer : expired) {
    remove(*transfer);
    transfer->abort(kErrorTimeout);
  }
  return nextMs;
}

void Engine::deliverMarked() {
  // A notification may mark more transfers (or the same one again): they wait for the next round.
  std::vector<std::shared_ptr<Transfer>> marked;
  marked.swap(toDeliver_);
  for (const std::shared_ptr<Transfer>& transfer : marked) transfer->deliverNotifications();
}

}  // namespace platform::http
