#include "platform/process/process_identity.h"

#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

namespace platform {
namespace {

// Fields of /proc/<pid>/stat counted after the ")" that ends the command name.
constexpr size_t kStateField = 0;
constexpr size_t kStartTimeField = 19;

struct StatFields {
  char state = 0;
  std::uint64_t startTicks = 0;
};

enum class StatRead { Read, NoSuchProcess, Unreadable };

// The word at `index` of the blank-separated `text`; empty when there are fewer.
std::string_view wordAt(std::string_view text, size_t index) {
  size_t start = 0;
  for (size_t word = 0;; ++word) {
    start = text.find_first_not_of(' ', start);
    if (start == std::string_view::npos) return {};
    size_t end = std::min(text.find(' ', start), text.size());
    if (word == index) return text.substr(start, end - start);
    start = end;
  }
}

bool parseStat(std::string_view text, StatFields& fields) {
  size_t close = text.rfind(')');
  if (close == std::string_view::npos) return false;
  std::string_view rest = text.substr(close + 1);
  std::string_view state = wordAt(rest, kStateField);
  std::string_view start = wordAt(rest, kStartTimeField);
  if (state.size() != 1 || start.empty()) return false;
  fields.state = state[0];
  auto [end, error] = std::from_chars(start.data(), start.data() + start.size(), fields.startTicks);
  return error == std::errc() && end == start.data() + start.size();
}

StatRead readStat(const std::string& processFolder, StatFields& fields) {
  UniqueFd fd(open((processFolder + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno == ENOENT || errno == ESRCH ? StatRead::NoSuchProcess : StatRead::Unreadable;
  char buffer[1024];  // the kernel hands the whole line to one read
  ssize_t got;
  do {
    got = read(fd.get(), buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && errno == ESRCH) return StatRead::NoSuchProcess;
  if (got <= 0 || !parseStat(std::string_view(buffer, static_cast<size_t>(got)), fields))
    return StatRead::Unreadable;
  return StatRead::Read;
}

std::optional<std::uint64_t> ownPidNamespace() {
  struct stat info {};
  if (stat("/proc/self/ns/pid", &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_ino);
}

// True when /proc shows this process under its own id, that is, /proc is of our pid namespace.
bool procShowsThisProcess(pid_t pid) {
  char target[32];
  ssize_t length = readlink("/proc/self", target, sizeof target - 1);
  return length > 0 && std::string_view(target, static_cast<size_t>(length)) == std::to_string(pid);
}

std::optional<ProcessIdentity> readCurrentIdentity() {
  pid_t pid = getpid();
  StatFields fields;
  std::optional<std::uint64_t> pidNamespace = ownPidNamespace();
  if (!procShowsThisProcess(pid) || !pidNamespace || readStat("/proc/self", fields) != StatRead::Read) {
    setLastError(kErrorInvalidData);
    return std::nullopt;
  }
  return ProcessIdentity{pid, fields.startTicks, *pidNamespace};
}

}  // namespace

std::optional<ProcessIdentity> currentProcessIdentity() {
  // Per thread and checked against the id, so a forked child never answers with its parent's.
  thread_local std::optional<ProcessIdentity> known;
  if (!known || known->pid != getpid()) known = readCurrentIdentity();
  return known;
}

bool processHasEnded(const ProcessIdentity& identity) {
  if (identity.pid <= 0) return false;
  std::optional<ProcessIdentity> self = currentProcessIdentity();
  if (!self || self->pidNamespace != identity.pidNamespace) return false;
  if (*self == identity) return false;
  StatFields fields;
  switch (readStat("/proc/" + std::to_string(identity.pid), fields)) {
    case StatRead::NoSuchProcess: return true;
    case StatRead::Unreadable: return false;
    case StatRead::Read: break;
  }
  return fields.startTicks != identity.startTicks || fields.state == 'Z' || fields.state == 'X';
}

}  // namespace platform
