#include "runtime/file_version.h"

#include "platform/files/elf_note.h"
#include "platform/base/win_error.h"
#include "runtime/logging_reference.h"
#include "runtime/plx_log.h"
#include "runtime/system_helpers.h"
#include "runtime/vosk_text.h"

#include <cstdio>
#include <vector>

namespace {

constexpr const char* kComponent = "ZarvoJQVersionWrapper";

LoggingReference gLogging;

// Leading decimal digits of `piece`, cut to 16 bits; 0 when it has none.
std::uint16_t pieceValue(const std::string& piece) {
  std::uint32_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return static_cast<std::uint16_t>(value);
}

// True when a piece of the dotted text starts with a digit: without one it names no version at all.
bool hasVersionNumber(const std::string& text) {
  std::vector<std::string> pieces;
  SplitString(text, ".", pieces);
  for (const std::string& piece : pieces)
    if (!piece.empty() && piece.front() >= '0' && piece.front() <= '9') return true;
  return false;
}

void formatNoteVersion(const platform::PackageNoteVersion& note, std::string& out) {
  if (note.status == platform::PackageNoteStatus::Missing) return;
  if (note.status == platform::PackageNoteStatus::Malformed) {
    gLogging.log(kComponent, kPlxLogError, "Error retrieving version for file : %d",
                 static_cast<int>(platform::lastError()));
    return;
  }
  if (!hasVersionNumber(note.version)) {
    gLogging.log(kComponent, kPlxLogError, "Error retrieving version for file : %d",
                 static_cast<int>(platform::kErrorInvalidData));
    return;
  }
  std::uint16_t major, minor, build, revision;
  ParseVersionString(note.version, major, minor, build, revision);
  FormatVersion(major, minor, build, revision, out);
}

}  // namespace

void SetVersionWrapperLoggingService(_PLXLoggingService* service) { gLogging.set(service); }

void GetFileVersionString(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty()) {
    gLogging.log(kComponent, kPlxLogDebug, "No input file path data");
    return;
  }
  std::optional<std::u16string> wide = vosk::utf8ToWide(path.c_str());
  if (!wide || wide->empty()) {
    gLogging.log(kComponent, kPlxLogDebug, "Error converting ascii path to wide path");
    return;
  }
  formatNoteVersion(platform::readPackageNoteVersion(path), out);
}

void GetFileVersionStringOfFile(int fd, std::string& out) {
  out.clear();
  formatNoteVersion(platform::readPackageNoteVersion(fd), out);
}

void FormatVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t revision,
                   std::string& out) {
  char text[32];
  std::snprintf(text, sizeof text, "%hu.%hu.%hu.%hu", major, minor, build, revision);
  out = text;
}

void ParseVersionString(const std::string& text, std::uint16_t& major, std::uint16_t& minor,
                        std::uint16_t& build, std::uint16_t& revision) {
  major = minor = build = revision = 0;
  std::vector<std::string> pieces;
  SplitString(text, ".", pieces);
  if (pieces.empty()) {
    gLogging.log(kComponent, kPlxLogDebug, "No version components found");
    return;
  }
  std::uint16_t* outputs[] = {&major, &minor, &build, &revision};
  for (std::size_t i = 0; i < pieces.size() && i < 4; ++i) *outputs[i] = pieceValue(pieces[i]);
}
