#include "invoker/command_utils.h"

#include "runtime/plx_log.h"

#include <cstring>

namespace {

constexpr char kComponent[] = "ZarvoJQCommandUtils";
constexpr char kModePrefix[] = "-mode=";
constexpr char kScheduledMode[] = "scheduled";
constexpr char kCallerIdPrefix[] = "--callerId=";
constexpr char kDefaultCallerId[] = "10";

void parseMode(const std::vector<std::string>& elements, InvokerCommandLine& parsed) {
  ZarvoJQCommandUtils utils;
  std::string mode;
  if (!utils.getArgumentValue(elements[1].c_str(), kModePrefix, mode)) {
    parsed.run = false;
    return;
  }
  parsed.notScheduled = mode != kScheduledMode;
}

void parseApplication(const std::vector<std::string>& elements, InvokerCommandLine& parsed) {
  parsed.kdr = true;
  ZarvoJQCommandUtils utils;
  struct Field {
    const char* prefix;
    std::string* value;
  };
  const Field fields[] = {
      {"--appID=", &parsed.appArgs.appId},
      {"--appVersion=", &parsed.appArgs.appVersion},
      {"--appProfileScope=", &parsed.appArgs.appProfileScope},
      {"--appPath=", &parsed.appArgs.appPath},
  };
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (!utils.getArgumentValue(elements[i + 1].c_str(), fields[i].prefix, *fields[i].value)) {
      parsed.run = false;
      return;
    }
  }
  if (elements.size() != 6 || !utils.getArgumentValue(elements[5].c_str(), kCallerIdPrefix, parsed.callerId))
    parsed.callerId = kDefaultCallerId;
}

}  // namespace

bool ZarvoJQCommandUtils::getArgumentValue(const char* argument, const char* prefix, std::string& out) const {
  if (!argument || !prefix) return false;
  const char* found = std::strstr(argument, prefix);
  if (!found) {
    plxLog(logger_.service(), kComponent, kPlxLogInfo, 0, "Did not receive expected argument %s", prefix);
    return false;
  }
  out = found + std::strlen(prefix);
  return true;
}

InvokerCommandLine parseInvokerCommandLine(const std::vector<std::string>& elements) {
  InvokerCommandLine parsed;
  switch (elements.size()) {
    case 1: break;
    case 2: parseMode(elements, parsed); break;
    case 5:
    case 6: parseApplication(elements, parsed); break;
    default: parsed.run = false; break;
  }
  return parsed;
}
