// The toolkit's file logger: it names the log file. A logging service takes only its path; the
// service's log target writes the file, so the logger never opens a stream of its own.
#pragma once

#include "runtime/plx_object.h"

#include <string>

struct _PLXFileLogger final : _PLXLogger {
  static constexpr std::uint32_t kTypeTag = plxTypeTag('F', 'L', 'o', 'g');

  explicit _PLXFileLogger(std::string fileName) : fileName_(std::move(fileName)) {}

  std::uint32_t typeTag() const override { return kTypeTag; }
  void writeLine(const char*, va_list) override {}  // no stream: the log target writes the file
  std::string fileName() const override { return fileName_; }

 private:
  ~_PLXFileLogger() override = default;

  const std::string fileName_;
};
