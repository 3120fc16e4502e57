#include "serviceclient/tyx_log.h"

#include "runtime/vosk_text.h"

#include <atomic>
#include <cstdarg>

namespace {
constexpr int kLineBytes = 2048;
std::atomic<TyxLogCallback> gCallback{nullptr};
}  // namespace

void setTyxLogCallback(TyxLogCallback callback) { gCallback = callback; }

void tyxLog(int level, const char* format, ...) {
  TyxLogCallback callback = gCallback;
  if (!callback) return;
  char line[kLineBytes] = {};
  va_list arguments;
  va_start(arguments, format);
  vosk::safeVsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  callback(level, line);
}
