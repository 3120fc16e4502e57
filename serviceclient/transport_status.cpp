#include "serviceclient/transport_status.h"

#include "platform/http/http_errors.h"
#include "serviceclient/tyx_log.h"

namespace {
constexpr platform::Win32Error kFirstHttpError = 12001;
constexpr platform::Win32Error kLastHttpError = 12185;
}  // namespace

int mapWinHttpError(platform::Win32Error error) {
  if (error == 0) return kTransportDone;
  tyxLog(kTyxLogError, "windows error: %ld", static_cast<long>(error));
  if (error < kFirstHttpError || error > kLastHttpError)
    return error == platform::kErrorNotEnoughMemory ? kTransportNoMemory : kTransportSystemError;
  switch (error) {
    case platform::http::kErrorInvalidUrl: return kTransportInvalidUrl;
    case platform::http::kErrorNameNotResolved: return kTransportNameNotResolved;
    case platform::http::kErrorSecureFailure: return kTransportSecureFailure;
    default: return kTransportHttpError;
  }
}
