#include "download/vrmd_file_manager.h"

#include "download/engine_files.h"
#include "download/engine_log.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kMagic = "Zarvo_Download_001";
constexpr std::uint64_t kRecordBytes = 21;
constexpr std::size_t kRecordDigits = 20;
constexpr std::string_view kOpenTag = "<headers>";
constexpr std::string_view kCloseTag = "</headers>";
constexpr std::string_view kEntryStart = "@START@";
constexpr std::string_view kEntryEnd = "@END@";
constexpr std::string_view kKeyValueSeparator = "{|}";

std::uint64_t recordOffset(std::uint64_t index) { return kMagic.size() + kRecordBytes * index; }

// The count of a record: white space, then up to 20 digits; nothing readable gives 0.
std::uint64_t parseRecord(std::string_view record) {
  std::size_t at = 0;
  while (at < record.size() && (record[at] == ' ' || (record[at] >= '\t' && record[at] <= '\r'))) ++at;
  std::uint64_t value = 0;
  for (std::size_t digits = 0; at < record.size() && digits < kRecordDigits; ++at, ++digits) {
    if (record[at] < '0' || record[at] > '9') break;
    std::uint64_t digit = static_cast<std::uint64_t>(record[at] - '0');
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

}  // namespace

bool VRMDFileManager::open(const std::string& path) {
  if (open_) return true;
  if (!file_.open(path)) {
    lastError_ = file_.getError();
    engineLog().error("", "Failed to initialize the vrmd file");
    return false;
  }
  open_ = true;
  path_ = path;
  return true;
}

void VRMDFileManager::close() {
  if (!open_) return;
  if (!file_.close()) lastError_ = file_.getError();
  open_ = false;
}

bool VRMDFileManager::failWithFileError() {
  lastError_ = file_.getError();
  return false;
}

bool VRMDFileManager::deleteFile() {
  close();
  if (path_.empty()) return true;
  std::uint32_t error = 0;
  if (deleteFileAt(path_, error)) return true;
  lastError_ = {ERROR_FILE_SYSTEM, error, 0, "Failed to delete the file meta file.", 0};
  return false;
}

bool VRMDFileManager::reset() {
  close();
  if (!deleteFile()) return false;
  std::uint32_t error = 0;
  if (!createFileAt(path_, error)) {
    lastError_ = {ERROR_FILE_SYSTEM, error, 0, {}, 0};
    return false;
  }
  return open(path_);
}

bool VRMDFileManager::writeVRMDMetaInfoString() {
  if (!open_) {
    engineLog().warn("", "writeVRMDMetaInfoString: unintialized. Invalid params");
    return false;
  }
  std::string line = std::string(kMagic) + "\n";
  return file_.writeSegment(0, line.data(), static_cast<std::uint32_t>(line.size())) || failWithFileError();
}

bool VRMDFileManager::isValid() {
  if (!open_) {
    engineLog().warn("", "VRMDFileManager: unintialized. Invalid params");
    return false;
  }
  char magic[kMagic.size()];
  if (!file_.readSegment(0, magic, sizeof magic)) return failWithFileError();
  return std::string_view(magic, sizeof magic) == kMagic;
}

bool VRMDFileManager::writeSegmentBytes(std::uint32_t index, std::uint32_t count) {
  if (!open_) {
    engineLog().info("VRMDFileManager: unintialized. Invalid params");
    return false;
  }
  char record[kRecordBytes + 1];
  std::snprintf(record, sizeof record, "%20" PRIu32 "\n", count);
  return file_.writeSegment(recordOffset(index), record, kRecordBytes);
}

bool VRMDFileManager::readSegmentBytes(std::uint32_t index, std::uint32_t segmentSize, std::uint32_t& count) {
  if (!open_) {
    engineLog().warn("", "vrmd file manager is not initialized. Hence invalid parameters");
    return false;
  }
  char record[kRecordBytes];
  std::uint64_t value = 0;
  if (file_.readSegment(recordOffset(index), record, kRecordBytes) && record[0] != '\0')
    value = parseRecord(std::string_view(record, kRecordBytes));
  count = value > segmentSize ? 0 : static_cast<std::uint32_t>(value);
  return true;
}

std::string VRMDFileManager::formatHeaders(const ResumeHeaders& headers) {
  std::string text(kOpenTag);
  for (const auto& [key, value] : headers) {
    text += kEntryStart;
    text += key;
    text += kKeyValueSeparator;
    text += value;
    text += kEntryEnd;
  }
  return text += kCloseTag;
}

bool VRMDFileManager::writeHeaders(const ResumeHeaders& headers, std::uint64_t k) {
  if (!open_) {
    engineLog().warn("", "writeVRMDMetaInfoString: unintialized.");
    return false;
  }
  std::string text = formatHeaders(headers);
  return file_.writeSegment(recordOffset(k + 1), text.data(), static_cast<std::uint32_t>(text.size())) ||
         failWithFileError();
}

bool VRMDFileManager::readHeaders(ResumeHeaders& headers) {
  std::string data;
  if (!file_.readAll(0, data)) return failWithFileError();
  std::size_t first = data.find('<');
  return parseHeaders(first == std::string::npos ? std::string() : data.substr(first), headers);
}

bool VRMDFileManager::parseHeaders(const std::string& text, ResumeHeaders& headers) {
  std::size_t open = text.find(kOpenTag);
  std::size_t close = text.find(kCloseTag);
  if (open == std::string::npos || close == std::string::npos || close < open) {
    engineLog().warn("", "header xml is malformed.");
    return false;
  }
  std::string_view rest = std::string_view(text).substr(open + kOpenTag.size(), close - open - kOpenTag.size());
  std::string key;
  std::string value;
  for (;;) {
    std::size_t start = rest.find(kEntryStart);
    std::size_t end = rest.find(kEntryEnd);
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) return true;
    if (end < start + kEntryStart.size()) {  // "@START@END@": the end tag shares the start tag's "@"
      end = rest.find(kEntryEnd, start + kEntryStart.size());
      if (end == std::string_view::npos) return true;
    }
    std::string_view entry = rest.substr(start + kEntryStart.size(), end - start - kEntryStart.size());
    std::size_t separator = entry.find(kKeyValueSeparator);
    if (separator != std::string_view::npos) {
      key = entry.substr(0, separator);
      value = entry.substr(separator + kKeyValueSeparator.size());
    }
    headers[key] = value;
    rest.remove_prefix(end + kEntryEnd.size());
  }
}
