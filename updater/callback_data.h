// The result record of the last successful local check, read by the client input file writer.
// Process-wide and shared between threads: it is replaced and read under a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CallbackData {
  char updaterVersion[16];
  char clientVersion[16];
  std::int32_t valid;
};

// Replaces the record; each text is cut to 15 bytes and terminated.
void setCallbackData(const std::string& clientVersion, const std::string& updaterVersion);

// A copy of the record; none before the first successful local check.
std::optional<CallbackData> copyCallbackData();
