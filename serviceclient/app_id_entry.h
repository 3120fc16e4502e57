// One application of the client configuration: what the configuration answer's "kdrApp" element
// gives, and what the application-identifier database keeps in one row.
#pragma once

#include <string>

struct AppIdEntry {
  std::string sapCode;
  std::string initVersion;
  std::string appId;
};
