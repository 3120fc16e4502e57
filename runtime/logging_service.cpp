#include "runtime/logging_service.h"

#include "runtime/file_logger.h"
#include "runtime/log_target_registry.h"
#include "runtime/service_loader.h"
#include "runtime/wide_path.h"

#include <atomic>
#include <cstdio>
#include <map>

namespace {

constexpr std::size_t kMessageBytes = 2048;

struct LoggingServiceRegistry {
  std::mutex mutex;  // look-up-and-retain, release-and-unmap
  std::map<std::string, _PLXLoggingService*> services;  // holds no references
};

std::atomic<LoggingServiceRegistry*> gRegistry{nullptr};
std::atomic<bool> gUnloadMarked{false};

LoggingServiceRegistry& registry() {
  static LoggingServiceRegistry* instance = [] {
    auto* made = new LoggingServiceRegistry;  // never destroyed: detached threads log at exit
    gRegistry = made;
    return made;
  }();
  return *instance;
}

}  // namespace

int _PLXLoggingService::release() {
  LoggingServiceRegistry& services = registry();
  int left = 0;
  {
    std::lock_guard guard(services.mutex);
    left = dropReference();
    if (left == 0) {
      auto entry = services.services.find(name_);
      if (entry != services.services.end() && entry->second == this) services.services.erase(entry);
    }
  }
  if (left == 0) delete this;
  return left;
}

_PLXLoggingService::~_PLXLoggingService() {
  for (_PLXFileLogger* fileLogger : fileLoggers_) plxRelease(fileLogger);
  if (target_) vosk::LogTargetRegistry::instance().removeTarget(target_.get());
  target_.reset();
  logger_.reset();
  if (gUnloadMarked) plxServiceLoaderDelete();
}

void _PLXLoggingService::write(const char* component, int level, const char* format, va_list arguments) {
  std::lock_guard guard(writeMutex_);
  if (!logger_) return;
  logger_->setModule(component ? component : "");
  char message[kMessageBytes];  // only the text vsnprintf ends is read: no need to zero the rest
  if (std::vsnprintf(message, sizeof message, format ? format : "", arguments) < 0) message[0] = '\0';
  switch (level) {
    case 1:
    case 2: logger_->error("", "%s", message); break;
    case 3: logger_->warn("", "%s", message); break;
    case 5: logger_->debug("%s", message); break;
    default: logger_->info("%s", message); break;
  }
}

void _PLXLoggingService::attachFileLogger(_PLXFileLogger* fileLogger) {
  std::lock_guard guard(writeMutex_);
  fileLoggers_.push_back(fileLogger);
  fileLogger->retain();
  std::string path = fileLogger->fileName();
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string file = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  const char* targetName = file == "vosklib.log" ? "VOSKLIB" : "PLX";
  if (!target_) target_ = std::make_unique<vosk::LogTargetDefault>(targetName);
  target_->setEncoding(vosk::kLogEncodingUtf8);
  std::u16string wideFile = vosk::wideOf(file);
  std::u16string wideFolder = vosk::wideOf(folder);
  target_->setLogFile(wideFile.c_str(), wideFolder.c_str());
  target_->setLogLevel(0);
  vosk::LogTargetRegistry::instance().addTarget(target_.get());
  if (!logger_) logger_ = std::make_unique<vosk::Logger>(targetName);
}

_PLXLoggingService* plxLoggingServiceGetOrCreate(const char* name) {
  try {
    // The loader's first line goes through this registry: let it run before the lock is taken.
    plxServiceLoaderLoad();
    LoggingServiceRegistry& services = registry();
    std::string key = name ? name : kPlxDefaultServiceName;
    std::lock_guard guard(services.mutex);
    auto entry = services.services.find(key);
    if (entry != services.services.end()) {
      entry->second->retain();
      return entry->second;
    }
    auto* service = new _PLXLoggingService(key);
    services.services.emplace(key, service);
    return service;
  } catch (...) {
    return nullptr;
  }
}

void plxLoggingServiceMarkUnload() {
  if (gRegistry.load()) gUnloadMarked = true;
}
