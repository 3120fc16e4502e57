// The one libcurl multi handle of the process and the thread that drives it. Every transfer runs
// here; other threads hand it commands, and the thread also enforces the idle time-outs and
// delivers the asynchronous notifications.
#pragma once

#include "platform/base/win_error.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::http {

class Transfer;

class Engine {
 public:
  // Started on first use; stopped at exit.
  static Engine& instance();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void start(std::shared_ptr<Transfer> transfer);
  void abort(std::shared_ptr<Transfer> transfer, Win32Error error);
  void resume(std::shared_ptr<Transfer> transfer);
  void deliver(std::shared_ptr<Transfer> transfer);

  bool onEngineThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  enum class Action { Start, Abort, Resume, Deliver };
  struct Command {
    Action action;
    std::shared_ptr<Transfer> transfer;
    Win32Error error = 0;
  };

  Engine();
  void post(Command command);
  void run();
  bool applyCommands();
  void apply(const Command& command);
  void collectFinished();
  void remove(Transfer& transfer);
  long enforceIdleLimits();
  void deliverMarked();

  CURLM* multi_ = nullptr;
  std::mutex commandsLock_;
  std::vector<Command> commands_;
  bool stopping_ = false;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
  std::vector<std::shared_ptr<Transfer>> toDeliver_;
  std::thread thread_;
};

}  // namespace platform::http
