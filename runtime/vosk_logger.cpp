#include "runtime/vosk_logger.h"

#include "runtime/log_target_registry.h"
#include "runtime/wide_path.h"

namespace vosk {

const char16_t* logLevelName(int level) {
  switch (level) {
    case kLogTrace: return u"TRACE";
    case kLogDebug: return u"DEBUG";
    case kLogInfo: return u"INFO";
    case kLogWarn: return u"WARN";
    case kLogError: return u"ERROR";
    case kLogFatal: return u"FATAL";
    case kLogNone: return u"NONE";
    default: return u"ALL";
  }
}

Logger::Logger(const char* name) {
  if (name) utf8ToWideString(name, name_);
}

void Logger::setModule(const char* text) {
  if (!text) return;
  std::lock_guard guard(contextMutex_);
  if (moduleText_ == text) return;  // callers set it before every line, mostly to the same text
  moduleText_ = text;
  utf8ToWideString(moduleText_, context_[3]);
}

// The texts stay locked while the line is written: a line never mixes two modules.
void Logger::vlog(int level, const char* tag1, const char* tag2, const char* format, va_list arguments) {
  std::lock_guard guard(contextMutex_);
  LogTargetRegistry::instance().dispatchNarrow(name_.c_str(), level, context_, tag1 ? tag1 : "",
                                               tag2 ? tag2 : "", format, arguments);
}

void Logger::vlog(int level, const char16_t* tag1, const char16_t* tag2, const char16_t* format,
                  va_list arguments) {
  std::lock_guard guard(contextMutex_);
  LogTargetRegistry::instance().dispatchWide(name_.c_str(), level, context_, tag1 ? tag1 : u"",
                                             tag2 ? tag2 : u"", format, arguments);
}

// The fixed-level operations differ only in their level and tag, so one macro spells each pair.
#define VOSK_LOGGER_UNTAGGED(operation, level)                   \
  void Logger::operation(const char* format, ...) {              \
    if (!format) return;                                         \
    va_list arguments;                                           \
    va_start(arguments, format);                                 \
    vlog(level, "", "", format, arguments);                      \
    va_end(arguments);                                           \
  }                                                              \
  void Logger::operation(const char16_t* format, ...) {          \
    if (!format) return;                                         \
    va_list arguments;                                           \
    va_start(arguments, format);                                 \
    vlog(level, u"", u"", format, arguments);                    \
    va_end(arguments);                                           \
  }

#define VOSK_LOGGER_TAGGED(operation, level)                                  \
  void Logger::operation(const char* tag, const char* format, ...) {          \
    if (!format) return;                                                      \
    va_list arguments;                                                        \
    va_start(arguments, format);                                              \
    vlog(level, tag ? tag : "", "", format, arguments);                       \
    va_end(arguments);                                                        \
  }                                                                           \
  void Logger::operation(const char16_t* tag, const char16_t* format, ...) {  \
    if (!format) return;                                                      \
    va_list arguments;                                                        \
    va_start(arguments, format);                                              \
    vlog(level, tag ? tag : u"", u"", format, arguments);                     \
    va_end(arguments);                                                        \
  }

VOSK_LOGGER_UNTAGGED(trace, kLogTrace)
VOSK_LOGGER_UNTAGGED(debug, kLogDebug)
VOSK_LOGGER_UNTAGGED(info, kLogInfo)
VOSK_LOGGER_TAGGED(warn, kLogWarn)
VOSK_LOGGER_TAGGED(error, kLogError)
VOSK_LOGGER_TAGGED(fatal, kLogFatal)

#undef VOSK_LOGGER_UNTAGGED
#undef VOSK_LOGGER_TAGGED

void Logger::log(int level, const char* tag1, const char* tag2, const char* format, ...) {
  if (!format) return;
  va_list arguments;
  va_start(arguments, format);
  vlog(level, tag1 ? tag1 : "", tag2 ? tag2 : "", format, arguments);
  va_end(arguments);
}

void Logger::log(int level, const char16_t* tag1, const char16_t* tag2, const char16_t* format, ...) {
  if (!format) return;
  va_list arguments;
  va_start(arguments, format);
  vlog(level, tag1 ? tag1 : u"", tag2 ? tag2 : u"", format, arguments);
  va_end(arguments);
}

}  // namespace vosk
