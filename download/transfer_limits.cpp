#include "download/transfer_limits.h"

#include "platform/files/settings.h"
#include "platform/http/http_errors.h"

#include <string>

namespace {

DownloadError limitError(const std::string& message) {
  DownloadError error;
  error.code = kEngineConnectionLost;
  error.systemError = platform::http::kErrorTimeout;
  error.message = message;
  error.recoverable = true;
  error.action = ACTION_FATAL;
  return error;
}

}  // namespace

TransferLimitSettings transferLimitSettings() {
  TransferLimitSettings builtIn;
  TransferLimitSettings settings;
  settings.deadline = std::chrono::seconds(platform::settingInteger("download.deadlineSeconds", builtIn.deadline.count()));
  settings.lowSpeedBytesPerSecond = static_cast<std::uint64_t>(platform::settingInteger(
      "download.lowSpeedBytesPerSecond", static_cast<std::int64_t>(builtIn.lowSpeedBytesPerSecond)));
  settings.lowSpeedPeriod =
      std::chrono::seconds(platform::settingInteger("download.lowSpeedSeconds", builtIn.lowSpeedPeriod.count()));
  return settings;
}

void TransferLimits::start(std::uint64_t bytesReceived) {
  started_ = clock_.steadyNow();
  samples_.clear();
  samples_.emplace_back(started_, bytesReceived);
}

std::optional<DownloadError> TransferLimits::check(std::uint64_t bytesReceived) {
  auto now = clock_.steadyNow();
  if (settings_.deadline.count() > 0 && now - started_ > settings_.deadline)
    return limitError("The download did not end within " + std::to_string(settings_.deadline.count()) + " seconds");
  return checkSpeed(now, bytesReceived);
}

// The window runs from the newest sample that is at least one period old.
std::optional<DownloadError> TransferLimits::checkSpeed(std::chrono::steady_clock::time_point now,
                                                        std::uint64_t bytesReceived) {
  const auto period = settings_.lowSpeedPeriod;
  if (settings_.lowSpeedBytesPerSecond == 0 || period.count() <= 0) return std::nullopt;
  samples_.emplace_back(now, bytesReceived);
  while (samples_.size() > 2 && now - samples_[1].first >= period) samples_.pop_front();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - samples_.front().first);
  if (elapsed < period) return std::nullopt;
  std::uint64_t received = bytesReceived - samples_.front().second;
  if (received * 1000 >= settings_.lowSpeedBytesPerSecond * static_cast<std::uint64_t>(elapsed.count()))
    return std::nullopt;
  return limitError("The download received " + std::to_string(received) + " bytes in the last " +
                    std::to_string(elapsed.count() / 1000) + " seconds, less than " +
                    std::to_string(settings_.lowSpeedBytesPerSecond) + " bytes a second");
}
