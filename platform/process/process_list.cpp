#include "platform/process/process_list.h"

#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <ctime>
#include <memory>
#include <string_view>

namespace platform {
namespace {

// Index of starttime among the fields of /proc/<pid>/stat that follow the ")" of the command name.
constexpr size_t kStartTimeField = 22 - 3;
constexpr int kEmptyEnvironmentRetries = 20;
constexpr useconds_t kEmptyEnvironmentRetryUs = 1000;

std::int64_t clockNs(clockid_t clock) {
  timespec now {};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t ticksPerSecond() {
  static const std::int64_t ticks = [] {
    long value = sysconf(_SC_CLK_TCK);
    return value > 0 ? static_cast<std::int64_t>(value) : 100;
  }();
  return ticks;
}

// Wall-clock time of the boot in ms since 1970, fixed at the first use so later clock changes move
// neither "now" nor the creation times against each other.
std::int64_t bootEpochMs() {
  static const std::int64_t epoch = (clockNs(CLOCK_REALTIME) - clockNs(CLOCK_BOOTTIME)) / 1000000;
  return epoch;
}

std::int64_t msFromTicks(std::int64_t ticks) { return bootEpochMs() + ticks * 1000 / ticksPerSecond(); }

std::optional<std::string> readWholeFile(int folderFd, const char* name) {
  UniqueFd fd(openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      setLastErrorFromErrno();
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> splitBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  size_t position = 0;
  while (position < text.size()) {
    size_t start = text.find_first_not_of(" \t\n", position);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    position = end;
  }
  return words;
}

// The value of "Key:" in /proc/<pid>/status, split into its words.
std::vector<std::string_view> statusField(std::string_view status, std::string_view key) {
  size_t position = 0;
  while (position < status.size()) {
    size_t end = status.find('\n', position);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(position, end - position);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':')
      return splitBlanks(line.substr(key.size() + 1));
    position = end + 1;
  }
  return {};
}

// Parent, real/effective ids and groups from the status text; false when a field is missing.
bool parseStatus(std::string_view status, ProcessInfo& info) {
  auto parent = statusField(status, "PPid");
  auto uids = statusField(status, "Uid");
  auto gids = statusField(status, "Gid");
  if (parent.size() != 1 || uids.size() < 2 || gids.size() < 2) return false;
  if (!parseNumber(parent[0], info.parentPid) || !parseNumber(uids[0], info.realUid) ||
      !parseNumber(uids[1], info.effectiveUid) || !parseNumber(gids[0], info.realGid) ||
      !parseNumber(gids[1], info.effectiveGid))
    return false;
  for (std::string_view word : statusField(status, "Groups")) {
    gid_t group = 0;
    if (!parseNumber(word, group)) return false;
    info.supplementaryGroups.push_back(group);
  }
  return true;
}

// The start time in ticks after boot; the command name before it may hold blanks and ")".
std::optional<std::int64_t> parseStartTicks(std::string_view stat) {
  size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto fields = splitBlanks(stat.substr(close + 1));
  std::int64_t ticks = 0;
  if (fields.size() <= kStartTimeField || !parseNumber(fields[kStartTimeField], ticks)) return std::nullopt;
  return ticks;
}

std::string readImagePath(int folderFd) {
  char buffer[PATH_MAX];
  ssize_t length = readlinkat(folderFd, "exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

bool isProcessFolderName(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool isGone(int error) { return error == ENOENT || error == ESRCH; }

}  // namespace

std::string exeNameOf(const std::string& imagePath) {
  size_t slash = imagePath.find_last_of('/');
  return slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
}

std::int64_t processClockNowMs() {
  std::int64_t ticks = clockNs(CLOCK_BOOTTIME) / (1000000000 / ticksPerSecond());
  return msFromTicks(ticks);
}

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid) {
  if (pid <= 0) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  std::string path = "/proc/" + std::to_string(pid);
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    setLastError(errno == ENOENT ? kErrorInvalidParameter : win32FromErrno(errno));
    return std::nullopt;
  }
  return ProcessHandle(pid, std::move(folder));
}

std::optional<ProcessInfo> ProcessHandle::read() const {
  std::optional<std::string> status = readWholeFile(folder_.get(), "status");
  std::optional<std::string> stat = status ? readWholeFile(folder_.get(), "stat") : std::nullopt;
  if (!stat) {
    if (lastError() == kErrorFileNotFound) setLastError(kErrorInvalidParameter);  // it has ended
    return std::nullopt;
  }
  ProcessInfo info;
  info.pid = pid_;
  std::optional<std::int64_t> startTicks = parseStartTicks(*stat);
  if (!parseStatus(*status, info) || !startTicks) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  info.creationTimeMs = msFromTicks(*startTicks);
  info.imagePath = readImagePath(folder_.get());
  info.exeName = exeNameOf(info.imagePath);
  return info;
}

std::optional<std::int64_t> ProcessHandle::creationTimeMs() const {
  std::optional<std::string> stat = readWholeFile(folder_.get(), "stat");
  std::optional<std::int64_t> startTicks = stat ? parseStartTicks(*stat) : std::nullopt;
  if (!startTicks) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  return msFromTicks(*startTicks);
}

std::string ProcessHandle::imagePath() const { return readImagePath(folder_.get()); }

UniqueFd ProcessHandle::openImage() const {
  UniqueFd image(openat(folder_.get(), "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!image) setLastError(isGone(errno) ? kErrorInvalidParameter : win32FromErrno(errno));
  return image;
}

std::optional<ProcessInfo> readProcess(pid_t pid) {
  std::optional<ProcessHandle> handle = ProcessHandle::open(pid);
  return handle ? handle->read() : std::nullopt;
}

UniqueFd openProcessImage(pid_t pid, std::int64_t creationTimeMs, const std::string& imagePath) {
  std::optional<ProcessHandle> process = ProcessHandle::open(pid);
  std::optional<std::int64_t> created = process ? process->creationTimeMs() : std::nullopt;
  if (!created || *created != creationTimeMs) {
    setLastError(kErrorInvalidParameter);
    return UniqueFd();
  }
  UniqueFd image = process->openImage();
  // Looked at after the opening: a program executed in between shows here.
  if (image && process->imagePath() != imagePath) {
    setLastError(kErrorInvalidParameter);
    return UniqueFd();
  }
  return image;
}

std::vector<pid_t> listProcessIds() {
  std::vector<pid_t> ids;
  std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
  if (!proc) {
    setLastErrorFromErrno();
    return ids;
  }
  while (dirent* entry = readdir(proc.get())) {
    pid_t pid = 0;
    if (isProcessFolderName(entry->d_name) && parseNumber(std::string_view(entry->d_name), pid)) ids.push_back(pid);
  }
  return ids;
}

std::vector<ProcessInfo> listProcesses() {
  std::vector<ProcessInfo> processes;
  for (pid_t pid : listProcessIds()) {
    if (std::optional<ProcessInfo> info = readProcess(pid)) processes.push_back(std::move(*info));
  }
  std::sort(processes.begin(), processes.end(), [](const ProcessInfo& a, const ProcessInfo& b) {
    return a.creationTimeMs != b.creationTimeMs ? a.creationTimeMs < b.creationTimeMs : a.pid < b.pid;
  });
  return processes;
}

std::optional<std::map<std::string, std::string>> ProcessHandle::environment() const {
  std::optional<std::string> block = readWholeFile(folder_.get(), "environ");
  // A process in the middle of execve shows its new image before its new environment: look again.
  for (int retry = 0; block && block->empty() && retry < kEmptyEnvironmentRetries; ++retry) {
    usleep(kEmptyEnvironmentRetryUs);
    block = readWholeFile(folder_.get(), "environ");
  }
  if (!block) return std::nullopt;
  std::map<std::string, std::string> environment;
  std::string_view rest(*block);
  while (!rest.empty()) {
    size_t end = rest.find('\0');
    std::string_view entry = rest.substr(0, end);
    size_t equals = entry.find('=');
    if (equals != std::string_view::npos && equals > 0)
      environment.emplace(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return environment;
}

std::optional<std::map<std::string, std::string>> readProcessEnvironment(pid_t pid) {
  std::optional<ProcessHandle> handle = ProcessHandle::open(pid);
  return handle ? handle->environment() : std::nullopt;
}

}  // namespace platform
