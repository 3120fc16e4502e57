#include "platform/files/elf_note.h"

#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kSectionTypeNote = 7;
constexpr std::uint64_t kMaxSectionCount = 1u << 20;
constexpr std::uint64_t kMaxNoteSectionSize = 1u << 20;
constexpr int kMaxJsonDepth = 64;

// A read-only ELF file, open as `fd` (not owned), whose every read is checked against its size.
class ElfReader {
 public:
  explicit ElfReader(int fd) : fd_(fd) {}
  ElfReader(const ElfReader&) = delete;
  ElfReader& operator=(const ElfReader&) = delete;

  // Reads the identification and the section table's place; false when this is no ELF file.
  bool readHeader();
  std::uint64_t sectionCount() const { return sectionCount_; }
  // The type, file offset, size and alignment of section `index`.
  bool readSection(std::uint64_t index, std::uint32_t& type, std::uint64_t& offset, std::uint64_t& size,
                   std::uint64_t& align);
  // Reads `size` bytes at `offset`; false when they lie outside the file or reading fails
  // (ioFailed() tells the two apart).
  bool read(std::uint64_t offset, void* out, std::uint64_t size);
  bool ioFailed() const { return ioErrno_ != 0; }
  int ioErrno() const { return ioErrno_; }

  std::uint32_t u32(const unsigned char* at) const {
    return bigEndian_ ? std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3]
                      : std::uint32_t(at[3]) << 24 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[1]) << 8 | at[0];
  }

 private:
  std::uint16_t u16(const unsigned char* at) const {
    return static_cast<std::uint16_t>(bigEndian_ ? at[0] << 8 | at[1] : at[1] << 8 | at[0]);
  }
  std::uint64_t u64(const unsigned char* at) const {
    std::uint64_t high = u32(bigEndian_ ? at : at + 4), low = u32(bigEndian_ ? at + 4 : at);
    return high << 32 | low;
  }
  std::uint64_t word(const unsigned char* at) const { return is64_ ? u64(at) : u32(at); }

  int fd_;
  std::uint64_t fileSize_ = 0;
  bool is64_ = false;
  bool bigEndian_ = false;
  std::uint64_t sectionOffset_ = 0;
  std::uint64_t sectionEntrySize_ = 0;
  std::uint64_t sectionCount_ = 0;
  int ioErrno_ = 0;
};

bool ElfReader::read(std::uint64_t offset, void* out, std::uint64_t size) {
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t got = pread(fd_, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ioErrno_ = got < 0 ? errno : EIO;
      return false;
    }
    bytes += got, offset += static_cast<std::uint64_t>(got), size -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool ElfReader::readHeader() {
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  fileSize_ = static_cast<std::uint64_t>(info.st_size);
  unsigned char header[64];
  if (!read(0, header, 52)) return false;
  if (header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
  if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2)) return false;
  is64_ = header[4] == 2;
  bigEndian_ = header[5] == 2;
  if (is64_ && !read(0, header, 64)) return false;
  sectionOffset_ = word(header + (is64_ ? 0x28 : 0x20));
  sectionEntrySize_ = u16(header + (is64_ ? 0x3A : 0x2E));
  sectionCount_ = u16(header + (is64_ ? 0x3C : 0x30));
  if (sectionOffset_ == 0 || sectionEntrySize_ < (is64_ ? 64u : 40u)) return false;
  if (sectionCount_ == 0) {  // more than 0xff00 sections: the count is section 0's size
    std::uint32_t type;
    std::uint64_t offset, align;
    sectionCount_ = 1;
    if (!readSection(0, type, offset, sectionCount_, align)) return false;
  }
  if (sectionCount_ > kMaxSectionCount) return false;
  return sectionOffset_ <= fileSize_ && sectionCount_ * sectionEntrySize_ <= fileSize_ - sectionOffset_;
}

bool ElfReader::readSection(std::uint64_t index, std::uint32_t& type, std::uint64_t& offset, std::uint64_t& size,
                            std::uint64_t& align) {
  if (index >= sectionCount_) return false;
  unsigned char entry[64];
  if (!read(sectionOffset_ + index * sectionEntrySize_, entry, is64_ ? 64 : 40)) return false;
  type = u32(entry + 4);
  offset = word(entry + (is64_ ? 0x18 : 0x10));
  size = word(entry + (is64_ ? 0x20 : 0x14));
  align = word(entry + (is64_ ? 0x30 : 0x20));
  return true;
}

std::uint64_t alignUp(std::uint64_t value, std::uint64_t align) { return (value + align - 1) / align * align; }

// The payload of the first package note in a note section's bytes.
std::optional<std::string_view> findPackageNote(const ElfReader& elf, std::string_view notes, std::uint64_t align) {
  std::uint64_t at = 0;
  while (notes.size() - at >= 12) {
    const auto* head = reinterpret_cast<const unsigned char*>(notes.data() + at);
    std::uint64_t nameSize = elf.u32(head), descSize = elf.u32(head + 4);
    std::uint32_t type = elf.u32(head + 8);
    std::uint64_t descAt = alignUp(at + 12 + nameSize, align);
    if (descAt > notes.size() || descSize > notes.size() - descAt) return std::nullopt;
    std::string_view name = notes.substr(at + 12, nameSize);
    if (type == kPackageNoteType && name == std::string(kPackageNoteOwner) + '\0')
      return notes.substr(descAt, descSize);
    at = alignUp(descAt + descSize, align);
    if (at > notes.size()) return std::nullopt;
  }
  return std::nullopt;
}

// Just enough JSON to read one string member of the top-level object and skip everything else.
class JsonMemberReader {
 public:
  explicit JsonMemberReader(std::string_view text) : text_(text) {}

  std::optional<std::string> topLevelString(std::string_view key) {
    std::optional<std::string> found;
    skipSpace();
    if (!consume('{')) return std::nullopt;
    skipSpace();
    if (consume('}')) return finish(found);
    do {
      std::string name;
      skipSpace();
      if (!readString(&name)) return std::nullopt;
      skipSpace();
      if (!consume(':')) return std::nullopt;
      skipSpace();
      if (name == key && !found && peek() == '"') {
        std::string value;
        if (!readString(&value)) return std::nullopt;
        found = std::move(value);
      } else if (!skipValue(1)) {
        return std::nullopt;
      }
      skipSpace();
    } while (consume(','));
    if (!consume('}')) return std::nullopt;
    return finish(found);
  }

 private:
  std::optional<std::string> finish(std::optional<std::string>& found) {
    skipSpace();
    return at_ == text_.size() ? std::move(found) : std::nullopt;
  }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool consume(char expected) {
    if (peek() != expected) return false;
    ++at_;
    return true;
  }
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // A string at the cursor; its text goes to `out` when given. Escapes of characters outside ASCII
  // become U+FFFD: no version or member name needs them.
  bool readString(std::string* out) {
    if (!consume('"')) return false;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      char escape = text_[at_++];
      static constexpr std::string_view kEscapes = "\"\\/bfnrt", kValues = "\"\\/\b\f\n\r\t";
      if (std::size_t index = kEscapes.find(escape); index != std::string_view::npos) {
        if (out) *out += kValues[index];
      } else if (escape == 'u') {
        int code = 0;
        for (int i = 0; i < 4; ++i) {
          int digit = at_ < text_.size() ? hexValue(text_[at_++]) : -1;
          if (digit < 0) return false;
          code = code * 16 + digit;
        }
        if (out) *out += code < 0x80 ? std::string(1, static_cast<char>(code)) : std::string("\xEF\xBF\xBD");
      } else {
        return false;
      }
    }
    return false;
  }
  bool skipLiteral(std::string_view literal) {
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }
  bool skipNumber() {
    std::size_t start = at_;
    while (at_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
      ++at_;
    return at_ > start;
  }
  bool skipContainer(char close, bool members, int depth) {
    ++at_;
    skipSpace();
    if (consume(close)) return true;
    do {
      skipSpace();
      if (members) {
        if (!readString(nullptr)) return false;
        skipSpace();
        if (!consume(':')) return false;
        skipSpace();
      }
      if (!skipValue(depth + 1)) return false;
      skipSpace();
    } while (consume(','));
    return consume(close);
  }
  bool skipValue(int depth) {
    if (depth > kMaxJsonDepth) return false;
    switch (peek()) {
      case '"': return readString(nullptr);
      case '{': return skipContainer('}', true, depth);
      case '[': return skipContainer(']', false, depth);
      case 't': return skipLiteral("true");
      case 'f': return skipLiteral("false");
      case 'n': return skipLiteral("null");
      default: return skipNumber();
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

PackageNoteVersion malformed(Win32Error error) {
  setLastError(error);
  return {PackageNoteStatus::Malformed, {}};
}

PackageNoteVersion versionOfPayload(std::string_view payload) {
  while (!payload.empty() && payload.back() == '\0') payload.remove_suffix(1);
  std::optional<std::string> version = JsonMemberReader(payload).topLevelString("version");
  if (!version || version->empty()) return malformed(kErrorInvalidData);
  return {PackageNoteStatus::Found, std::move(*version)};
}

void appendWord(std::string& out, std::uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    int shift = bigEndian ? 24 - 8 * i : 8 * i;
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

}  // namespace

PackageNoteVersion readPackageNoteVersion(const std::string& path) {
  UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return readPackageNoteVersion(file.get());
}

PackageNoteVersion readPackageNoteVersion(int fd) {
  ElfReader elf(fd);
  if (!elf.readHeader()) return {};
  for (std::uint64_t index = 0; index < elf.sectionCount(); ++index) {
    std::uint32_t type;
    std::uint64_t offset, size, align;
    if (!elf.readSection(index, type, offset, size, align)) break;
    if (type != kSectionTypeNote || size > kMaxNoteSectionSize) continue;
    std::string notes(size, '\0');
    if (!elf.read(offset, notes.data(), size)) {
      if (elf.ioFailed()) return malformed(win32FromErrno(elf.ioErrno()));
      continue;
    }
    if (std::optional<std::string_view> payload = findPackageNote(elf, notes, align == 8 ? 8 : 4))
      return versionOfPayload(*payload);
  }
  if (elf.ioFailed()) return malformed(win32FromErrno(elf.ioErrno()));
  return {};
}

std::string packageNoteBytes(std::string_view json, bool bigEndian) {
  std::string owner = std::string(kPackageNoteOwner) + '\0';
  std::string note;
  appendWord(note, static_cast<std::uint32_t>(owner.size()), bigEndian);
  appendWord(note, static_cast<std::uint32_t>(json.size() + 1), bigEndian);
  appendWord(note, kPackageNoteType, bigEndian);
  note += owner;
  note.resize(alignUp(note.size(), 4), '\0');
  note += json;
  note += '\0';
  note.resize(alignUp(note.size(), 4), '\0');
  return note;
}

}  // namespace platform
