// The records the response parse engines fill: owned texts that the caller creates empty. An engine
// only assigns texts; a value missing from the answer leaves its text as it was.
#pragma once

#include "serviceclient/app_id_entry.h"

#include <string>
#include <vector>

struct ResponseRecord {
  virtual ~ResponseRecord() = default;
};

// The check-for-update answer.
struct CFUResponseRecord : ResponseRecord {
  std::string version;
  std::string location;
  std::string checksum;         // the "checksum" attribute of "update"
  std::string checksumElement;  // the text of the "checksum" element
  std::string wait;
  std::string serviceUpdate;
};

struct DispatchServiceResponseRecord : ResponseRecord {
  std::string location;
};

// The machine-events acknowledgement.
struct MEResponseRecord : ResponseRecord {
  std::string wait;
  std::string productLaunchSuccess;
  std::string installStatusSuccess;
};

// The client configuration.
struct CCResponseRecord : ResponseRecord {
  std::vector<AppIdEntry> apps;
  std::string wait;
};
