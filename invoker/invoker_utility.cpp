#include "invoker/invoker_utility.h"

#include "invoker/command_utils.h"

int runInvokerUtility(const std::vector<std::string>& elements, const UpdaterEntryPoints& entryPoints) {
  try {
    InvokerCommandLine parsed = parseInvokerCommandLine(elements);
    if (!parsed.run) return 0;
    ZarvoJQInvokerUtilityHelper::instance(entryPoints)
        .run(parsed.kdr, parsed.notScheduled, parsed.appArgs, parsed.callerId);
    ZarvoJQInvokerUtilityHelper::destroyInstance();
  } catch (...) {
    // The outcome shows only in the log; the exit code stays 0.
  }
  return 0;
}
