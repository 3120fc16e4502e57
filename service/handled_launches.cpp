#include "service/handled_launches.h"

#include <algorithm>
#include <set>

void HandledLaunchSet::restart(LaunchOrder start) {
  std::lock_guard guard(lock_);
  start_ = newest_ = start;
  claimed_.clear();
}

bool HandledLaunchSet::isHandled(LaunchOrder launch) const {
  std::lock_guard guard(lock_);
  return launch <= start_ || claimed_.contains(launch);
}

bool HandledLaunchSet::claim(LaunchOrder launch) {
  std::lock_guard guard(lock_);
  if (launch <= start_ || !claimed_.emplace(launch, claims_).second) return false;
  ++claims_;
  newest_ = std::max(newest_, launch);
  return true;
}

LaunchOrder HandledLaunchSet::newest() const {
  std::lock_guard guard(lock_);
  return newest_;
}

std::uint64_t HandledLaunchSet::claimCount() const {
  std::lock_guard guard(lock_);
  return claims_;
}

void HandledLaunchSet::forgetEnded(const std::vector<LaunchOrder>& scanned, std::uint64_t claimsBeforeScan) {
  const std::set<LaunchOrder> running(scanned.begin(), scanned.end());
  std::lock_guard guard(lock_);
  std::erase_if(claimed_, [&](const auto& entry) {
    return entry.second < claimsBeforeScan && !running.contains(entry.first);
  });
}
