// zjq-stampversion FILE VERSION: writes the package-metadata note with "version": VERSION into an
// ELF file, replacing any such note it had (objcopy does the section work).
#include "platform/files/elf_note.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct ElfKind {
  bool is64;
  bool bigEndian;
  // objcopy's generic name of the format, for files its default targets do not recognise.
  std::string genericTarget() const {
    return std::string(is64 ? "elf64-" : "elf32-") + (bigEndian ? "big" : "little");
  }
};

// Class and byte order of the ELF file at `path`; nothing when it is no ELF file.
std::optional<ElfKind> elfKind(const std::string& path) {
  char ident[6] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(ident, sizeof ident) || std::memcmp(ident, "\x7f" "ELF", 4) != 0) return std::nullopt;
  if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return std::nullopt;
  return ElfKind{ident[4] == 2, ident[5] == 2};
}

// A temporary file holding `bytes`; its path, or nothing.
std::optional<std::string> writeTempNote(const std::string& bytes) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder && *folder ? folder : "/tmp") + "/zjq-note-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!written) {
    unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

// Runs objcopy to put the note into `file`, with `target` as its format when that is not empty.
bool runObjcopy(const std::string& notePath, const std::string& file, const std::string& target) {
  std::string section(platform::kPackageNoteSection);
  std::vector<std::string> arguments = {"objcopy"};
  if (!target.empty()) arguments.insert(arguments.end(), {"--input-target=" + target, "--output-target=" + target});
  arguments.insert(arguments.end(),
                   {"--remove-section=" + section, "--add-section", section + "=" + notePath, "--set-section-flags",
                    section + "=noload,readonly", "--set-section-alignment", section + "=4", file});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child;
  int error = posix_spawnp(&child, "objcopy", nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    std::fprintf(stderr, "zjq-stampversion: cannot run objcopy: %s\n", std::strerror(error));
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zjq-stampversion FILE VERSION\n");
    return 2;
  }
  std::string file = argv[1], version = argv[2];
  if (file.starts_with("-")) file = "./" + file;  // a file name, never an objcopy option
  std::optional<ElfKind> kind = elfKind(file);
  if (!kind) {
    std::fprintf(stderr, "zjq-stampversion: %s is not an ELF file\n", file.c_str());
    return 1;
  }
  std::string json = "{\"type\":\"zarvojq\",\"version\":" + jsonString(version) + "}";
  std::optional<std::string> notePath = writeTempNote(platform::packageNoteBytes(json, kind->bigEndian));
  if (!notePath) {
    std::fprintf(stderr, "zjq-stampversion: cannot write the note file: %s\n", std::strerror(errno));
    return 1;
  }
  // objcopy's default targets keep a program's own format; the generic ones take any other ELF file.
  bool stamped = runObjcopy(*notePath, file, "");
  if (!stamped) {
    std::fprintf(stderr, "zjq-stampversion: retrying with the generic format %s\n", kind->genericTarget().c_str());
    stamped = runObjcopy(*notePath, file, kind->genericTarget());
  }
  unlink(notePath->c_str());
  if (!stamped) std::fprintf(stderr, "zjq-stampversion: objcopy failed on %s\n", file.c_str());
  return stamped ? 0 : 1;
}
