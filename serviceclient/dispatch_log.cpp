#include "serviceclient/dispatch_log.h"

#include "runtime/log_target_registry.h"
#include "runtime/vosk_files.h"
#include "runtime/vosk_log_target.h"
#include "runtime/vosk_text.h"
#include "runtime/wide_path.h"

#include <cstdarg>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr const char* kLoggerName = "VOSKLIB_DISPATCH_CLIENT";
constexpr const char* kModule = "DispatchClientLib";
constexpr const char* kLogFileName = "zarvojq.log";
constexpr std::size_t kMarkerLineBytes = 128;  // the first line is searched in its first 127 bytes
constexpr int kLineBytes = 2048;

enum DispatchLogLevel { kLevelFatal = 1, kLevelError = 2, kLevelInfo = 4, kLevelDebug = 5 };

// A missing file passes; one that cannot be opened fails.
bool firstLineHasMarker(const std::string& path) {
  if (!vosk::fileExists(path)) return true;
  vosk::UniqueFile stream = vosk::openFileShared(path, "rb");
  if (!stream) return false;
  std::string line;
  vosk::readLine(stream.get(), line, kMarkerLineBytes);
  return line.find(kDispatchLogMarker) != std::string::npos;
}

// One per process, never freed: the lines of every session go through it.
struct DispatchLogger {
  DispatchLogger() : target(kLoggerName), logger(kLoggerName) {
    std::optional<std::string> temp = vosk::getTempDirectory();
    std::string folder = temp.value_or("");
    std::string path = folder + "/" + kLogFileName;
    if (temp && !firstLineHasMarker(path)) vosk::deleteFile(path);
    target.setEncoding(vosk::kLogEncodingUtf8);
    target.setLogFile(vosk::wideOf(kLogFileName).c_str(), vosk::wideOf(folder).c_str());
    target.setLogLevel(0);
    vosk::LogTargetRegistry::instance().addTarget(&target);
    if (temp && !firstLineHasMarker(path)) logger.info("%s", kDispatchLogMarker);
  }

  void write(int level, const char* format, va_list arguments) {
    char message[kLineBytes] = {};
    vosk::safeVsnprintf(message, sizeof message, format, arguments);
    std::lock_guard<std::mutex> hold(mutex);  // the module text and the line go together
    logger.setModule(kModule);
    switch (level) {
      case kLevelFatal: logger.fatal("", "%s", message); break;
      case kLevelError: logger.error("", "%s", message); break;
      case kLevelDebug: logger.debug("%s", message); break;
      default: logger.info("%s", message); break;
    }
  }

  vosk::LogTargetDefault target;
  vosk::Logger logger;
  std::mutex mutex;
};

DispatchLogger& dispatchLogger() {
  static std::once_flag once;
  static DispatchLogger* record = nullptr;
  std::call_once(once, [] { record = new DispatchLogger(); });
  return *record;
}

void dispatchLogWrite(int level, const char* format, va_list arguments) {
  dispatchLogger().write(level, format, arguments);
}

}  // namespace

#define ZJQ_DISPATCH_WRITER(name, level)           \
  void name(const char* format, ...) {             \
    va_list arguments;                             \
    va_start(arguments, format);                   \
    dispatchLogWrite(level, format, arguments);    \
    va_end(arguments);                             \
  }

ZJQ_DISPATCH_WRITER(dispatchLogFatal, kLevelFatal)
ZJQ_DISPATCH_WRITER(dispatchLogError, kLevelError)
ZJQ_DISPATCH_WRITER(dispatchLogInfo, kLevelInfo)
ZJQ_DISPATCH_WRITER(dispatchLogDebug, kLevelDebug)
