// The invoker's command line: no argument, "-mode=<value>", or the four application arguments with an
// optional caller identifier. Elements are UTF-8 bytes, taken as they are.
#pragma once

#include "runtime/default_log_file.h"
#include "updater/kdr_app_args.h"

#include <string>
#include <vector>

class ZarvoJQCommandUtils {
 public:
  ZarvoJQCommandUtils() = default;

  // `out` becomes the rest of `argument` after the first occurrence of `prefix` (also when that rest is
  // empty). False, with `out` untouched, for a null argument or when the prefix does not occur; the
  // latter logs "Did not receive expected argument <prefix>".
  bool getArgumentValue(const char* argument, const char* prefix, std::string& out) const;

 private:
  DefaultLogFile logger_;
};

struct InvokerCommandLine {
  bool run = true;           // cleared when a required argument is missing or the count is not handled
  bool kdr = false;          // set for 5 and 6 elements
  bool notScheduled = true;  // cleared by "-mode=scheduled"
  KDRAppArgs appArgs;
  std::string callerId;
};

// Parses the elements of the command line, the program's own name first.
InvokerCommandLine parseInvokerCommandLine(const std::vector<std::string>& elements);
