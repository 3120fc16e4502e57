// The service client's own log function: every line goes to the one process-wide callback that the
// caller installed; without a callback the service client is silent.
#pragma once

#include "zarvojq/tyx.h"

// Takes a level and the line; its result is ignored.
using TyxLogCallback = TYXLogCallback;

inline constexpr int kTyxLogFatal = TYXLogLevel_Fatal;
inline constexpr int kTyxLogError = TYXLogLevel_Error;
inline constexpr int kTyxLogInfo = TYXLogLevel_Info;

// Replaces the callback; null switches logging off.
void setTyxLogCallback(TyxLogCallback callback);

// Formats the line into 2048 bytes (longer output is cut) and hands it to the callback on the
// calling thread.
void tyxLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
