// The record the stand-in client and launcher append for every run, and its reader for tests.
//
// A record is a sequence of fields, each "<name> <byte count>:<bytes>\n", so any byte (a newline in
// an argument, binary input) passes unchanged:
//   begin    program file name (the name it was started as, e.g. "ZarvoJQClient.exe")
//   pid, uid, euid, gid, egid   decimal
//   cwd      working folder
//   version  the version in the program file's version note; empty when it has none
//   fd       one per descriptor open at the start, decimal
//   arg      one per argv element, argv[0] first
//   env      one per environment entry, "NAME=value", in the process's order
//   input    the option that named an input file ("--xmlFilePath" or "--xmlFilePath2"), followed by
//   path     the file's path as given, and by
//   data     a copy of its bytes, or
//   error    why it could not be read
//   end      empty
// Records follow one another in the order the runs wrote them.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zjqstandin {

// The environment variable that names the record file. Without it the record goes to
// "<program file name>.record" in the program's own folder.
inline constexpr char kRecordVariable[] = "ZJQ_STANDIN_RECORD";

// The options whose values are input files the stand-ins copy into their record.
inline constexpr std::string_view kInputOptions[] = {"--xmlFilePath=", "--xmlFilePath2="};

inline void appendField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(" ").append(std::to_string(value.size())).append(":").append(value).append("\n");
}

struct InputFile {
  std::string option;  // "--xmlFilePath" or "--xmlFilePath2"
  std::string path;
  std::optional<std::string> data;  // empty when it could not be read
  std::string error;
};

struct Record {
  std::string program;
  long pid = -1;
  long uid = -1, euid = -1, gid = -1, egid = -1;
  std::string cwd;
  std::string version;
  std::vector<int> fds;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<InputFile> inputs;

  // The value of NAME in the recorded environment.
  std::optional<std::string> envValue(std::string_view name) const {
    for (const std::string& entry : env) {
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
        return entry.substr(name.size() + 1);
    }
    return std::nullopt;
  }
};

// Reads one field at `pos`; false at the end or on a malformed field.
inline bool readField(std::string_view text, std::size_t& pos, std::string& name, std::string& value) {
  std::size_t blank = text.find(' ', pos);
  std::size_t colon = text.find(':', pos);
  if (blank == std::string_view::npos || colon == std::string_view::npos || colon < blank) return false;
  std::size_t length = 0;
  for (std::size_t i = blank + 1; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    length = length * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  if (colon + 1 + length > text.size()) return false;
  name.assign(text.substr(pos, blank - pos));
  value.assign(text.substr(colon + 1, length));
  pos = colon + 1 + length;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  return true;
}

inline long toNumber(const std::string& text) {
  try {
    return std::stol(text);
  } catch (...) {
    return -1;
  }
}

// Every complete record of the text; a record cut off before its "end" field is dropped.
inline std::vector<Record> parseRecords(std::string_view text) {
  std::vector<Record> records;
  std::optional<Record> current;
  std::size_t pos = 0;
  std::string name, value;
  while (readField(text, pos, name, value)) {
    if (name == "begin") {
      current.emplace();
      current->program = value;
    } else if (!current) {
      continue;
    } else if (name == "end") {
      records.push_back(std::move(*current));
      current.reset();
    } else if (name == "pid") {
      current->pid = toNumber(value);
    } else if (name == "uid") {
      current->uid = toNumber(value);
    } else if (name == "euid") {
      current->euid = toNumber(value);
    } else if (name == "gid") {
      current->gid = toNumber(value);
    } else if (name == "egid") {
      current->egid = toNumber(value);
    } else if (name == "cwd") {
      current->cwd = value;
    } else if (name == "version") {
      current->version = value;
    } else if (name == "fd") {
      current->fds.push_back(static_cast<int>(toNumber(value)));
    } else if (name == "arg") {
      current->args.push_back(value);
    } else if (name == "env") {
      current->env.push_back(value);
    } else if (name == "input") {
      current->inputs.push_back(InputFile{value, {}, std::nullopt, {}});
    } else if (name == "path" && !current->inputs.empty()) {
      current->inputs.back().path = value;
    } else if (name == "data" && !current->inputs.empty()) {
      current->inputs.back().data = value;
    } else if (name == "error" && !current->inputs.empty()) {
      current->inputs.back().error = value;
    }
  }
  return records;
}

// The records of a record file (none when it does not exist).
inline std::vector<Record> readRecordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseRecords(text);
}

}  // namespace zjqstandin
