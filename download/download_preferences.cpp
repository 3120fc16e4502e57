#include "download/download_preferences.h"

#include "download/engine_files.h"
#include "download/engine_log.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::uint32_t kHttpPort = 80;
constexpr std::uint32_t kHttpsPort = 443;
constexpr char kDefaultUserAgent[] = "Vandrel";
constexpr char kDefaultReferrer[] = "Zarvo.referer";

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The path's last element without the query; empty when that is no usable file name on disk.
std::string fileNameOfPath(std::string_view path) {
  path = path.substr(0, path.find('?'));
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == ".." || name.find('\\') != std::string_view::npos) return {};
  return std::string(name);
}

}  // namespace

bool DownloadPreferences::initFromInput(const DownloadInput& input) {
  if (!copySettings(input.settings) || !parseServerPath(input.serverfullpath)) return false;
  if (input.targetFileName.empty() && targetFileName.empty()) {
    engineLog().trace("target file name is not specified and no file name is detected in the url passed to GDE - %s",
                      urlForLog(input.serverfullpath).c_str());
    return false;
  }
  url = input.serverfullpath;
  targetFolder = input.targetDirectory.empty() ? std::string() : input.targetDirectory + "/";
  if (!input.targetFileName.empty()) {
    temporaryFileName = input.targetFileName + kTemporaryFileSuffix;
    targetFileName = input.targetFileName;
  }
  resumeEnabled = input.resumeEnabled;
  adaptiveThreadCount = input.adaptiveThreadCount;
  bypassProxyAutoDetect = input.bypassProxyAutoDetect;
  userAgent = input.userAgent.empty() ? kDefaultUserAgent : input.userAgent;
  referrer = input.referrer.empty() ? kDefaultReferrer : input.referrer;
  return true;
}

bool DownloadPreferences::copySettings(const TransferSettings& from) {
  settings.segmentSize = from.segmentSize;
  if (from.segmentSize < kMinSegmentSize) {
    engineLog().trace("preference segment size (%d) is less than the minimum value and hence setting the minimum "
                      "value (%d) now",
                      static_cast<int>(from.segmentSize), static_cast<int>(kMinSegmentSize));
    settings.segmentSize = kMinSegmentSize;
  } else if (from.segmentSize > kMaxSegmentSize) {
    engineLog().trace("preference segment size (%d) is more than the maximum value and hence setting the maximum "
                      "value (%d) now",
                      static_cast<int>(from.segmentSize), static_cast<int>(kMaxSegmentSize));
    settings.segmentSize = kMaxSegmentSize;
  }
  if (from.threadCount >= 1 && from.threadCount <= kMaxThreadCount) settings.threadCount = from.threadCount;
  for (auto [text, copy] : {std::pair{&from.proxyUserName, &settings.proxyUserName},
                            std::pair{&from.proxyPassword, &settings.proxyPassword},
                            std::pair{&from.spare1, &settings.spare1}, std::pair{&from.spare2, &settings.spare2}})
    if (!text->empty()) *copy = *text;
  settings.startAddress = from.startAddress;
  settings.bytesToDownload = from.bytesToDownload;
  settings.singleStream = from.singleStream;
  settings.noRetrialOnHttpErrors = from.noRetrialOnHttpErrors;
  settings.maxRetryAfterSeconds = from.maxRetryAfterSeconds;
  if (from.replaceHeaders)
    settings.extraHeaders = from.extraHeaders;
  else
    for (const auto& [name, value] : from.extraHeaders) settings.extraHeaders[name] = value;
  buildHeaderString();
  return true;
}

bool DownloadPreferences::parseServerPath(const std::string& fullUrl) {
  if (fullUrl.empty()) {
    engineLog().error("", "ERROR: serverfullpath is empty in input structure of DLE");
    return false;
  }
  std::string_view rest = fullUrl;
  std::string_view scheme;
  if (std::size_t mark = rest.find("://"); mark != std::string_view::npos) {
    scheme = rest.substr(0, mark);
    rest.remove_prefix(mark + 3);
  }
  std::size_t slash = rest.find('/');
  std::string_view hostPart = rest.substr(0, slash);
  path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1));
  std::string_view portText;
  if (std::size_t colon = hostPart.rfind(':'); colon != std::string_view::npos) {
    portText = hostPart.substr(colon + 1);
    hostPart = hostPart.substr(0, colon);
  }
  host = hostPart;
  targetFileName = fileNameOfPath(path);
  temporaryFileName = targetFileName + kTemporaryFileSuffix;
  secure = equalsIgnoringCase(scheme, "https") ? 1 : 0;
  port = secure ? kHttpsPort : kHttpPort;
  if (!portText.empty()) port = static_cast<std::uint32_t>(parseInt(portText));
  return true;
}

void DownloadPreferences::buildHeaderString() {
  headerText.clear();
  for (const auto& [name, value] : settings.extraHeaders) headerText += name + ":" + value + "\r\n";
}
