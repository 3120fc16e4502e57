// Stand-in for the vendor's client and for its launcher (one program, two file names): records how it
// was started and what its input files held, then ends. See standin_record.h for the record.

#include "platform/files/elf_note.h"
#include "testpeers/client/standin_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

using zjqstandin::appendField;

std::string executablePath(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string(argv0);
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string workingFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer)
                                       : std::string("(unknown: ") + std::strerror(errno) + ")";
}

// Descriptors the process was started with (the listing's own descriptor left out).
std::vector<int> openDescriptors() {
  std::vector<int> descriptors;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return descriptors;
  int own = dirfd(folder);
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) descriptors.push_back(fd);
  }
  closedir(folder);
  return descriptors;
}

void appendInputFile(std::string& record, std::string_view option, const std::string& path) {
  appendField(record, "input", option.substr(0, option.size() - 1));
  appendField(record, "path", path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    appendField(record, "error", std::strerror(errno));
    return;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  appendField(record, "data", data);
}

std::string buildRecord(const std::string& executable, int argc, char** argv, const std::vector<int>& fds) {
  std::string record;
  appendField(record, "begin", fileNameOf(executable));
  appendField(record, "pid", std::to_string(getpid()));
  appendField(record, "uid", std::to_string(getuid()));
  appendField(record, "euid", std::to_string(geteuid()));
  appendField(record, "gid", std::to_string(getgid()));
  appendField(record, "egid", std::to_string(getegid()));
  appendField(record, "cwd", workingFolder());
  appendField(record, "version", platform::readPackageNoteVersion(executable).version);
  for (int fd : fds) appendField(record, "fd", std::to_string(fd));
  for (int i = 0; i < argc; ++i) appendField(record, "arg", argv[i]);
  for (char** entry = environ; entry && *entry; ++entry) appendField(record, "env", *entry);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    for (std::string_view option : zjqstandin::kInputOptions) {
      if (arg.starts_with(option)) appendInputFile(record, option, std::string(arg.substr(option.size())));
    }
  }
  appendField(record, "end", "");
  return record;
}

// Appends the record under an exclusive lock, so runs that overlap never interleave.
bool appendRecord(const std::string& path, const std::string& record) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = flock(fd, LOCK_EX) == 0;
  for (size_t done = 0; written && done < record.size();) {
    ssize_t n = write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      written = false;
    else
      done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> fds = openDescriptors();
  std::string executable = executablePath(argv[0]);
  std::string program = fileNameOf(executable);
  const char* named = std::getenv(zjqstandin::kRecordVariable);
  std::string recordPath =
      named && *named ? std::string(named) : folderOf(executable) + "/" + program + ".record";
  if (!appendRecord(recordPath, buildRecord(executable, argc, argv, fds))) {
    std::fprintf(stderr, "%s: cannot write the record %s: %s\n", program.c_str(), recordPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
