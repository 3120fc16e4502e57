#include "platform/service/event_log.h"

#include "platform/files/settings.h"
#include "platform/base/win_error.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace platform {
namespace {

// One field of journald's native protocol; a value with a line break takes the sized form.
void appendField(std::string& datagram, std::string_view key, std::string_view value) {
  datagram += key;
  if (value.find('\n') == std::string_view::npos) {
    datagram += '=';
    datagram += value;
  } else {
    datagram += '\n';
    std::uint64_t size = value.size();
    for (int byte = 0; byte < 8; ++byte) datagram += static_cast<char>((size >> (8 * byte)) & 0xff);
    datagram += value;
  }
  datagram += '\n';
}

int syslogPriorityOf(EventLogType type) {
  switch (type) {
    case EventLogType::Error: return LOG_ERR;
    case EventLogType::Warning: return LOG_WARNING;
    case EventLogType::AuditFailure: return LOG_WARNING;
    case EventLogType::AuditSuccess: return LOG_NOTICE;
    case EventLogType::Information: return LOG_INFO;
  }
  return LOG_INFO;
}

}  // namespace

bool reportEvent(std::string_view source, EventLogType type, std::string_view message) {
  std::string path = settingText("service.journalSocket", "/run/systemd/journal/socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());

  std::string datagram;
  appendField(datagram, "PRIORITY", std::to_string(syslogPriorityOf(type)));
  appendField(datagram, "SYSLOG_IDENTIFIER", source);
  appendField(datagram, "MESSAGE", message);

  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    setLastErrorFromErrno();
    return false;
  }
  ssize_t sent = sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (sent < 0) setLastErrorFromErrno();
  close(fd);
  return sent == static_cast<ssize_t>(datagram.size());
}

}  // namespace platform
