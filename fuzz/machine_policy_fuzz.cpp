// The machine policy file: its registry-file text as the parser reads it, and the file through the
// policy query and the full update's policy check, which must answer what the parsed text holds. The
// keys asked for are the full update's policy keys and the keys and value names the input's own
// lines name. The same text with CR LF line ends, and with a byte-order mark, reads the same.
#include "fuzz/fuzz_sandbox.h"
#include "platform/registry/machine_policy.h"
#include "platform/registry/reg_file.h"
#include "updater/update_policy.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kHive[] = "HKEY_LOCAL_MACHINE\\";
constexpr char kUpdaterValue[] = "bUpdater";
constexpr std::size_t kMaxPolicyBytes = 1 << 20;
constexpr std::size_t kMaxNamed = 8;  // lookups taken from the input's lines

struct Lookup {
  std::string key;  // below HKEY_LOCAL_MACHINE
  std::string name;
};

struct Parsed {
  std::optional<platform::RegistryFile> file;
  std::string error;
};

Parsed parse(std::string_view text) {
  Parsed parsed;
  parsed.file = platform::RegistryFile::parse(text, parsed.error);
  return parsed;
}

std::string upperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The policy keys with "bUpdater" and the default value, and for the input's "\"...\"" value lines
// (their names unescaped or not) the key of the "[...]" line above them when it is under the machine
// hive: what a lookup may find.
std::vector<Lookup> lookupsOf(std::string_view text) {
  std::vector<Lookup> lookups;
  for (const std::string& key : policyKeys())
    for (const char* name : {kUpdaterValue, ""}) lookups.push_back({key, name});
  const std::size_t most = lookups.size() + kMaxNamed;
  std::optional<std::string> key;
  for (std::string_view line : linesOf(text)) {
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (line.starts_with('[')) {
      std::string_view path = line.substr(line.starts_with("[-") ? 2 : 1);
      path = path.substr(0, path.find(']'));
      key.reset();
      if (path.size() > std::size(kHive) - 1 && upperAscii(std::string(path.substr(0, std::size(kHive) - 1))) == kHive)
        key = path.substr(std::size(kHive) - 1);
    } else if (line.starts_with('"') && key && lookups.size() < most) {
      std::size_t close = line.find('"', 1);
      if (close != std::string_view::npos) lookups.push_back({*key, std::string(line.substr(1, close - 1))});
    }
  }
  return lookups;
}

// Whether `error` names a line of `text` ("line N: ...") or says that there is no header.
bool namesALine(const std::string& error, std::string_view text) {
  if (error == "no registry file header") return true;
  if (!error.starts_with("line ")) return false;
  std::size_t digits = error.find_first_not_of("0123456789", 5);
  if (digits == 5 || digits == std::string::npos || error.compare(digits, 2, ": ") != 0) return false;
  std::size_t line = 0;
  if (std::from_chars(error.data() + 5, error.data() + digits, line).ec != std::errc()) return false;
  return line >= 1 && line <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

const platform::RegistryValue* valueOf(const platform::RegistryFile& file, const Lookup& lookup) {
  return file.value(kHive + lookup.key, lookup.name);
}

// A text read again in another form finds the same for every lookup.
void requireSameReading(const Parsed& reading, const Parsed& again, const std::vector<Lookup>& lookups) {
  zjqfuzz::require(reading.file.has_value() == again.file.has_value() && reading.error == again.error,
                   "another line end or a byte-order mark reads alike");
  if (!reading.file) return;
  for (const Lookup& lookup : lookups) {
    const platform::RegistryValue* one = valueOf(*reading.file, lookup);
    const platform::RegistryValue* other = valueOf(*again.file, lookup);
    zjqfuzz::require(!one == !other && (!one || (one->type == other->type && one->data == other->data)),
                     "another line end or a byte-order mark gives the same values");
  }
}

// Keys and names match without regard to ASCII case.
void requireCaseBlindLookups(const platform::RegistryFile& file, const std::vector<Lookup>& lookups) {
  for (const Lookup& lookup : lookups)
    zjqfuzz::require(valueOf(file, lookup) == file.value(upperAscii(kHive + lookup.key), upperAscii(lookup.name)),
                     "a lookup finds the same value in any case");
}

// What the query answers for `lookup`, given what the parse of the file's text gave; whether that is
// a DWORD of 0.
bool requireQueryAnswer(const Parsed& parsed, bool tooLarge, const Lookup& lookup) {
  constexpr std::uint32_t kUntouched = 0xC0FFEE;
  std::uint32_t number = kUntouched;
  std::string problem;
  platform::Win32Error error = platform::queryMachinePolicyDword(lookup.key, lookup.name, number, &problem);
  const std::string prefix = "machine policy file " + platform::machinePolicyFilePath() + " is not used: ";
  if (tooLarge || !parsed.file) {
    zjqfuzz::require(error == platform::kErrorBadConfiguration, "a refused file answers 1610");
    zjqfuzz::require(problem == prefix + (tooLarge ? "it is larger than 1 MiB" : parsed.error),
                     "a refused file's problem names the file and the parser's reason");
    zjqfuzz::require(number == kUntouched, "a refused file gives no value");
    return false;
  }
  const platform::RegistryValue* value = valueOf(*parsed.file, lookup);
  if (!value) {
    zjqfuzz::require(error == platform::kErrorFileNotFound && number == kUntouched,
                     "a value the text lacks answers 2 and no value");
  } else if (value->type != platform::kRegistryDword || value->data.size() != 4) {
    zjqfuzz::require(error == platform::kErrorUnsupportedType && number == kUntouched,
                     "a value that is no DWORD answers 1630 and no value");
  } else {
    std::uint32_t expected = 0;
    for (std::size_t i = 4; i-- > 0;) expected = expected << 8 | value->data[i];
    zjqfuzz::require(error == platform::kErrorSuccess && number == expected, "a DWORD answers its little-endian bytes");
  }
  bool isZero = error == platform::kErrorSuccess && number == 0;
  zjqfuzz::require(readPolicyDwordIsZero(lookup.key.c_str(), lookup.name.c_str(), nullptr) == isZero,
                   "the policy check reads what the query answers");
  return isZero;
}

std::string withCrLf(std::string_view text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox();  // the policy file lies under it
  std::filesystem::create_directories(std::filesystem::path(platform::machinePolicyFilePath()).parent_path());
  // Unless the sandbox's file counts, every input would read as refused for the file's place alone.
  zjqfuzz::writeInputFile(platform::machinePolicyFilePath(), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=dword:0\n");
  std::uint32_t number = 1;
  std::string problem;
  if (platform::queryMachinePolicyDword("K", "v", number, &problem) != platform::kErrorSuccess) {
    std::fprintf(stderr, "fuzz target: the sandbox's policy file does not count: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zjqfuzz::inputText(data, size);
  Parsed parsed = parse(text);
  zjqfuzz::require(parsed.file ? parsed.error.empty() : namesALine(parsed.error, text),
                   "a refused text says which line, a read one says nothing");
  std::vector<Lookup> lookups = lookupsOf(text);
  if (parsed.file) requireCaseBlindLookups(*parsed.file, lookups);
  if (text.find('\r') == std::string_view::npos) requireSameReading(parsed, parse(withCrLf(text)), lookups);
  if (!text.starts_with("\xEF\xBB\xBF")) requireSameReading(parsed, parse("\xEF\xBB\xBF" + std::string(text)), lookups);

  zjqfuzz::writeInputFile(platform::machinePolicyFilePath(), text);
  bool tooLarge = size > kMaxPolicyBytes;
  const std::vector<std::string> policy = policyKeys();
  bool suppressing = false;
  for (const Lookup& lookup : lookups) {
    bool isZero = requireQueryAnswer(parsed, tooLarge, lookup);
    if (lookup.name == kUpdaterValue && std::find(policy.begin(), policy.end(), lookup.key) != policy.end())
      suppressing |= isZero;
  }
  zjqfuzz::require(isUpdateSuppressedByPolicy(nullptr) == suppressing,
                   "the update is suppressed exactly when a policy key's \"bUpdater\" is 0");
  return 0;
}
