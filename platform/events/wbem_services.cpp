#include "platform/events/wbem_services.h"

#include "platform/events/wql_query.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace platform {
namespace {

std::array<std::atomic<HResult>, 4> injectedFailures {};

HResult injectedFailure(WbemStep step) { return injectedFailures[static_cast<size_t>(step)].load(); }

}  // namespace

void setWbemFailureForTests(WbemStep step, HResult result) {
  injectedFailures[static_cast<size_t>(step)].store(result);
}

HResult WbemLocator::create(std::unique_ptr<WbemLocator>& locator) {
  if (HResult failure = injectedFailure(WbemStep::kCreateLocator)) return failure;
  locator = std::make_unique<WbemLocator>();
  return kSOk;
}

HResult WbemLocator::connectServer(std::string_view namespacePath, std::unique_ptr<WbemServices>& services) {
  if (HResult failure = injectedFailure(WbemStep::kConnectServer)) return failure;
  if (foldCase(namespacePath) != "root\\cimv2") return kWbemInvalidNamespace;
  services = std::make_unique<WbemServices>();
  return kSOk;
}

HResult WbemServices::setProxyBlanket() { return injectedFailure(WbemStep::kSetProxyBlanket); }

HResult WbemServices::execNotificationQueryAsync(std::string_view language, std::string_view query,
                                                 std::shared_ptr<ProcessStartSink> sink,
                                                 std::unique_ptr<ProcessStartSubscription>& subscription) {
  if (HResult failure = injectedFailure(WbemStep::kExecNotificationQuery)) return failure;
  if (foldCase(language) != "wql") return kWbemInvalidQueryType;
  std::optional<ProcessNameFilter> filter = parseProcessStartQuery(query);
  if (!filter) return kWbemInvalidQuery;
  HResult result = kSOk;
  subscription = ProcessStartSubscription::start(std::move(*filter), std::move(sink), result);
  return result;
}

}  // namespace platform
