// The WMI calls of an event subscription, in place of IWbemLocator and IWbemServices: the same steps
// in the same order, each with its COM result, over the process-start layer.
#pragma once

#include "platform/events/process_start_events.h"
#include "platform/events/wbem_result.h"

#include <memory>
#include <string_view>

namespace platform {

// A connection to a namespace.
class WbemServices {
 public:
  // Call-level authentication with impersonation for the connection; Linux has no such proxy
  // security, so the step only keeps its place (and its failure path) in the caller.
  HResult setProxyBlanket();

  // Starts the subscription that `query` describes and hands it out. kWbemInvalidQueryType for a
  // language other than "WQL", kWbemInvalidQuery for a query outside the process-start subset
  // (wql_query.h), kWbemFailed when no event source can be used.
  HResult execNotificationQueryAsync(std::string_view language, std::string_view query,
                                     std::shared_ptr<ProcessStartSink> sink,
                                     std::unique_ptr<ProcessStartSubscription>& subscription);
};

class WbemLocator {
 public:
  static HResult create(std::unique_ptr<WbemLocator>& locator);

  // Only ROOT\CIMV2 (any case) holds the process-start trace; kWbemInvalidNamespace for anything else.
  HResult connectServer(std::string_view namespacePath, std::unique_ptr<WbemServices>& services);
};

// Test seam: every later call of `step` fails with `result`; kSOk lets the step run again.
enum class WbemStep { kCreateLocator, kConnectServer, kSetProxyBlanket, kExecNotificationQuery };
void setWbemFailureForTests(WbemStep step, HResult result);

}  // namespace platform
