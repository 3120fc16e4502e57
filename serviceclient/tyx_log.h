// The service client's own log function: every line goes to the one process-wide callback that the
// caller installed; without a callback the service client is silent.
#pragma once

// Takes a level and the line; its result is ignored.
using TyxLogCallback = int (*)(int level, const char* text);

inline constexpr int kTyxLogFatal = 1;
inline constexpr int kTyxLogError = 2;
inline constexpr int kTyxLogInfo = 4;

// Replaces the callback; null switches logging off.
void setTyxLogCallback(TyxLogCallback callback);

// Formats the line into 2048 bytes (longer output is cut) and hands it to the callback on the
// calling thread.
void tyxLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
