// The event log on the journal: one entry per report, sent over journald's native socket, with the
// syslog priority of the event type (error: err; warning and audit failure: warning; audit success:
// notice; information: info). The socket is the setting service.journalSocket (default
// /run/systemd/journal/socket).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum class EventLogType : std::uint16_t {
  Error = 1,
  Warning = 2,
  Information = 4,
  AuditSuccess = 8,
  AuditFailure = 16,
};

// Writes one entry from `source` (SYSLOG_IDENTIFIER) holding `message`. False with the last error
// when the journal cannot be reached; nothing is written then.
bool reportEvent(std::string_view source, EventLogType type, std::string_view message);

}  // namespace platform
