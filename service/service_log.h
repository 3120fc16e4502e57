// The service program's logging service and the components its lines carry.
#pragma once

#include <atomic>

struct _PLXLoggingService;

// Set by the program entry while the program's log is open; null means the default service.
extern std::atomic<_PLXLoggingService*> ServiceLogger;

inline constexpr char kDirectoryWatcherComponent[] = "ZJQDirectoryWatcher";
inline constexpr char kClientMainComponent[] = "ZarvoJQClientMain";
