// The client and replay identifiers every encrypted request carries, kept in the key-value store
// ("PelkinDataUploadV2": "JQGUID", "JQReplayID") across requests and processes.
#pragma once

#include <string>

struct UploadIds {
  std::string clientId;  // "guid"
  std::string replayId;  // "replay"; empty until the service sent one
};

// A new GUID text: 36 lower-case characters, no braces.
std::string NewGuidString();

// The stored pair. A missing or empty client identifier is replaced by a new one, which is stored;
// the replay identifier is then empty. Values of 64 characters or more cannot be read back.
UploadIds GetOrCreateUploadIds();

// Stores the non-empty members of `ids`; an empty one never clears a stored value.
void SaveUploadIds(const UploadIds& ids);
