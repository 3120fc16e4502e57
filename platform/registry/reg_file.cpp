#include "platform/registry/reg_file.h"

#include <cctype>
#include <utility>

namespace platform {
namespace {

constexpr std::string_view kHeaderVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderVersion4 = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lowerAscii(text.substr(0, prefix.size())) == prefix;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hexadecimal digits.
std::optional<std::uint32_t> parseHexNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : digits) {
    int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    number = number << 4 | static_cast<std::uint32_t>(digit);
  }
  return number;
}

// Comma-separated two-digit bytes; an empty list is no bytes.
std::optional<std::vector<std::uint8_t>> parseByteList(std::string_view list) {
  std::vector<std::uint8_t> bytes;
  if (trimmed(list).empty()) return bytes;
  while (true) {
    std::size_t comma = list.find(',');
    std::string_view token = trimmed(list.substr(0, comma));
    if (token.size() != 2 || hexDigit(token[0]) < 0 || hexDigit(token[1]) < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hexDigit(token[0]) << 4 | hexDigit(token[1])));
    if (comma == std::string_view::npos) return bytes;
    list.remove_prefix(comma + 1);
  }
}

// The quoted text at the start of `text`, with \\ and \" undone; `text` keeps what follows it.
std::optional<std::string> takeQuoted(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string unquoted;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return unquoted;
    }
    if (c == '\\') {
      if (++i == text.size() || (text[i] != '\\' && text[i] != '"')) return std::nullopt;
      c = text[i];
    }
    unquoted.push_back(c);
  }
  return std::nullopt;  // no closing quote
}

bool hasControlCharacter(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
  return false;
}

}  // namespace

class RegistryFile::Parser {
 public:
  explicit Parser(RegistryFile& file) : file_(file) {}

  bool parse(std::string_view text, std::string& error) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::size_t lineNumber = 0;
    while (!text.empty()) {
      std::size_t firstLine = lineNumber + 1;
      std::string line = takeLogicalLine(text, lineNumber);
      if (!readLine(line)) {
        error = "line " + std::to_string(firstLine) + ": " + reason_;
        return false;
      }
    }
    if (!headerSeen_) {
      error = "no registry file header";
      return false;
    }
    return true;
  }

 private:
  // The next line, joined with the lines after it while it ends in "\" (a byte list goes on).
  static std::string takeLogicalLine(std::string_view& text, std::size_t& lineNumber) {
    std::string joined;
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view physical = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      ++lineNumber;
      if (physical.ends_with('\r')) physical.remove_suffix(1);
      std::string_view content = trimmed(physical);
      if (!content.ends_with('\\')) {
        joined += content;
        break;
      }
      content.remove_suffix(1);
      joined += content;
    }
    return joined;
  }

  bool readLine(std::string_view line) {
    if (hasControlCharacter(line)) return fail("a control character");
    if (line.empty() || line.front() == ';') return true;
    if (!headerSeen_) {
      if (line != kHeaderVersion5 && line != kHeaderVersion4) return fail("not a registry file header");
      headerSeen_ = true;
      return true;
    }
    if (line.front() == '[') return readKey(line);
    return readValue(line);
  }

  bool readKey(std::string_view line) {
    if (!line.ends_with(']')) return fail("a key without its closing \"]\"");
    std::string_view path = line.substr(1, line.size() - 2);
    bool removal = path.starts_with('-');
    if (removal) path.remove_prefix(1);
    if (!isKeyPath(path)) return fail("not a key path");
    std::string lowerPath = lowerAscii(path);
    if (removal) {
      removeKeyAndSubkeys(lowerPath);
      currentKey_ = nullptr;
    } else {
      currentKey_ = &file_.keys_[lowerPath];
    }
    return true;
  }

  static bool isKeyPath(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
      std::size_t separator = path.find('\\', start);
      if (separator == start) return false;  // an empty level
      if (separator == std::string_view::npos) return true;
      start = separator + 1;
      if (start == path.size()) return false;
    }
  }

  void removeKeyAndSubkeys(const std::string& lowerPath) {
    auto it = file_.keys_.lower_bound(lowerPath);
    while (it != file_.keys_.end() &&
           (it->first == lowerPath || it->first.starts_with(lowerPath + "\\")))
      it = file_.keys_.erase(it);
  }

  bool readValue(std::string_view line) {
    if (!currentKey_) return fail("a value outside a key");
    std::string name;
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else {
      std::optional<std::string> quoted = takeQuoted(line);
      if (!quoted) return fail("not a value line");
      name = std::move(*quoted);
    }
    line = trimmed(line);
    if (!line.starts_with('=')) return fail("a value without \"=\"");
    std::string_view data = trimmed(line.substr(1));
    std::string lowerName = lowerAscii(name);
    if (data == "-") {
      currentKey_->erase(lowerName);
      return true;
    }
    std::optional<RegistryValue> value = parseData(data);
    if (!value) return fail("value data of no known form");
    (*currentKey_)[lowerName] = std::move(*value);
    return true;
  }

  static std::optional<RegistryValue> parseData(std::string_view data) {
    if (data.starts_with('"')) {
      std::optional<std::string> text = takeQuoted(data);
      if (!text || !data.empty()) return std::nullopt;
      return RegistryValue{kRegistryString, std::vector<std::uint8_t>(text->begin(), text->end())};
    }
    if (startsWithIgnoringCase(data, "dword:")) {
      std::optional<std::uint32_t> number = parseHexNumber(data.substr(6));
      if (!number) return std::nullopt;
      std::vector<std::uint8_t> bytes;
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(*number >> shift));
      return RegistryValue{kRegistryDword, std::move(bytes)};
    }
    return parseHexData(data);
  }

  // hex:BYTES or hex(TYPE):BYTES.
  static std::optional<RegistryValue> parseHexData(std::string_view data) {
    if (!startsWithIgnoringCase(data, "hex")) return std::nullopt;
    data.remove_prefix(3);
    std::uint32_t type = kRegistryBinary;
    if (data.starts_with('(')) {
      std::size_t close = data.find(')');
      if (close == std::string_view::npos) return std::nullopt;
      std::optional<std::uint32_t> number = parseHexNumber(data.substr(1, close - 1));
      if (!number) return std::nullopt;
      type = *number;
      data.remove_prefix(close + 1);
    }
    if (!data.starts_with(':')) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = parseByteList(data.substr(1));
    if (!bytes) return std::nullopt;
    return RegistryValue{type, std::move(*bytes)};
  }

  bool fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  RegistryFile& file_;
  Values* currentKey_ = nullptr;  // null: no key open (before the first, or after a removal)
  bool headerSeen_ = false;
  std::string reason_;
};

std::optional<RegistryFile> RegistryFile::parse(std::string_view text, std::string& error) {
  RegistryFile file;
  if (!Parser(file).parse(text, error)) return std::nullopt;
  return file;
}

const RegistryValue* RegistryFile::value(std::string_view keyPath, std::string_view name) const {
  auto key = keys_.find(lowerAscii(keyPath));
  if (key == keys_.end()) return nullptr;
  auto found = key->second.find(lowerAscii(name));
  return found == key->second.end() ? nullptr : &found->second;
}

}  // namespace platform
