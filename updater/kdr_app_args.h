// One application's identifiers, owned, as the invoker parses them from its command line.
#pragma once

#include <string>

struct KDRAppArgs {
  std::string appId;
  std::string appVersion;
  std::string appProfileScope;
  std::string appPath;
};
