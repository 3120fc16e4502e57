#include "testpeers/vendorservice/request_record.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace vendorservice {
namespace {

constexpr const char* kPrefix = "request-";

std::string recordName(unsigned serial) {
  std::ostringstream name;
  name << kPrefix << std::setw(6) << std::setfill('0') << serial << ".txt";
  return name.str();
}

std::string recordText(const RecordedRequest& record) {
  std::string text = "target " + record.target + "\nroute " + record.route + "\n";
  for (const auto& [name, value] : record.headers) text += "header " + name + ": " + value + "\n";
  text += "guid " + record.guid + "\n";
  if (record.replay) text += "replay " + *record.replay + "\n";
  if (record.error) text += "error " + *record.error + "\n";
  return text + "document-bytes " + std::to_string(record.document.size()) + "\n" + record.document;
}

RecordedRequest parseRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  RecordedRequest record;
  std::string line;
  auto fail = [&](const std::string& why) { return std::runtime_error(why + " in the request record " + path); };
  while (std::getline(in, line)) {
    std::size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "target") {
      record.target = value;
    } else if (key == "route") {
      record.route = value;
    } else if (key == "header") {
      std::size_t colon = value.find(": ");
      if (colon == std::string::npos) throw fail("a header line without \": \"");
      record.headers.emplace_back(value.substr(0, colon), value.substr(colon + 2));
    } else if (key == "guid") {
      record.guid = value;
    } else if (key == "replay") {
      record.replay = value;
    } else if (key == "error") {
      record.error = value;
    } else if (key == "document-bytes") {
      record.document.resize(std::stoul(value));
      if (!in.read(record.document.data(), static_cast<std::streamsize>(record.document.size())))
        throw fail("a short document");
      return record;
    } else {
      throw fail("the unknown line \"" + line + "\"");
    }
  }
  throw fail("no document");
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

bool writeRecord(const std::string& folder, unsigned serial, const RecordedRequest& record) {
  std::filesystem::path final = std::filesystem::path(folder) / recordName(serial);
  std::filesystem::path aside = std::filesystem::path(folder) / ("." + recordName(serial) + ".part");
  {
    std::ofstream out(aside, std::ios::binary);
    out << recordText(record);
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(aside, final, error);
  return !error;
}

std::vector<RecordedRequest> readRecords(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(kPrefix)) names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<RecordedRequest> records;
  for (const std::string& path : names) records.push_back(parseRecord(path));
  return records;
}

}  // namespace vendorservice
