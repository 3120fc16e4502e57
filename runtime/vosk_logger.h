// Named loggers: a logger hands each line to every log target registered under its name.
#pragma once

#include <array>
#include <cstdarg>
#include <mutex>
#include <string>

namespace vosk {

// The four context texts of a line; the fourth is the module text.
using LogContext = std::array<std::u16string, 4>;

// Levels of the setup library.
inline constexpr int kLogTrace = 10;
inline constexpr int kLogDebug = 20;
inline constexpr int kLogInfo = 30;
inline constexpr int kLogWarn = 40;
inline constexpr int kLogError = 50;
inline constexpr int kLogFatal = 60;
inline constexpr int kLogNone = 70;

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "NONE"; "ALL" for any other level.
const char16_t* logLevelName(int level);

class AbstractLogger {
 public:
  virtual ~AbstractLogger() = default;
};

// Each operation comes narrow (UTF-8) and wide (UTF-16). All but vlog ignore a null format.
class Logger : public AbstractLogger {
 public:
  explicit Logger(const char* name);

  // Sets the module text, the line's fourth context field; null changes nothing.
  void setModule(const char* text);

  virtual void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void trace(const char16_t* format, ...);
  virtual void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void debug(const char16_t* format, ...);
  virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void info(const char16_t* format, ...);
  virtual void warn(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual void warn(const char16_t* tag, const char16_t* format, ...);
  virtual void error(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual void error(const char16_t* tag, const char16_t* format, ...);
  virtual void fatal(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual void fatal(const char16_t* tag, const char16_t* format, ...);
  virtual void log(int level, const char* tag1, const char* tag2, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  virtual void log(int level, const char16_t* tag1, const char16_t* tag2, const char16_t* format, ...);
  virtual void vlog(int level, const char* tag1, const char* tag2, const char* format, va_list arguments)
      __attribute__((format(printf, 5, 0)));
  virtual void vlog(int level, const char16_t* tag1, const char16_t* tag2, const char16_t* format,
                    va_list arguments);

  const std::u16string& name() const { return name_; }

 private:
  std::mutex contextMutex_;  // the texts may be set while another thread logs
  LogContext context_;
  std::string moduleText_;  // context_[3] as it was given
  std::u16string name_;
};

}  // namespace vosk
