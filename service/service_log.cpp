#include "service/service_log.h"

std::atomic<_PLXLoggingService*> ServiceLogger{nullptr};
