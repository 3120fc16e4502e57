// The dispatch client's own log: the named logger "VOSKLIB_DISPATCH_CLIENT" with its UTF-8 target on
// the program's log file "zarvojq.log" in the temp folder, module "DispatchClientLib".
#pragma once

inline constexpr const char* kDispatchLogMarker = "__VOSKLIB_LOG_FILE__";

// The first dispatch line of a process sets the logger up: a log file whose first line lacks the
// marker is deleted, and a file that then lacks it (a new one) gets the marker as its first line.
void dispatchLogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dispatchLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dispatchLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dispatchLogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
