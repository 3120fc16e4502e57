// The validated settings of one download: the caller's transfer settings clamped and defaulted, the
// URL split into its parts, the file names, the header text every request sends, and the modes the
// start decides and the HTTP downloader learns. The start writes its modes before any downloader
// thread runs; what the downloaders learn they may write at the same time, so it is atomic.
#pragma once

#include "download/copyable_atomic.h"
#include "download/download_records.h"

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kMinSegmentSize = 0x10000;
inline constexpr std::uint32_t kMaxSegmentSize = 0x400000;
inline constexpr std::uint32_t kDefaultThreadCount = 12;
inline constexpr std::uint32_t kMaxThreadCount = 15;
inline constexpr char kTemporaryFileSuffix[] = ".vrmdownload";

struct DownloadPreferences {
  DownloadPreferences() { settings.threadCount = kDefaultThreadCount; }

  // Takes the caller's input: its settings, its URL, its folder and names. False when the settings
  // or the URL are refused, or when neither the input nor the URL gives a file name.
  bool initFromInput(const DownloadInput& input);

  // Takes the caller's settings: the segment size clamped, a thread count of 1 to 15, the
  // non-empty texts, the extra headers merged (or replaced). True.
  bool copySettings(const TransferSettings& from);

  // Splits the URL: scheme before "://", host up to the first "/", port after the host's last ":",
  // the rest the path (with its query), the file name the path's last element without the query.
  // False for an empty URL.
  bool parseServerPath(const std::string& url);

  // The extra headers in name order, one "name:value" line each, ended by CR LF.
  void buildHeaderString();

  TransferSettings settings;
  std::string targetFolder;       // the input's folder with a "/" appended; empty when it is empty
  std::string temporaryFileName;  // target file name + ".vrmdownload"
  std::string targetFileName;     // the input's, else the URL's
  std::string url;                // as the caller gave it; "SERVER_PATH" of the resume file
  std::string host;
  std::string path;  // the object path without its leading "/", the query included
  std::string userAgent;
  std::string referrer;
  std::uint32_t port = 0;
  std::uint32_t secure = 0;  // 1 for https
  bool resumeEnabled = true;
  bool adaptiveThreadCount = true;
  CopyableAtomic<bool> useProxyCredentials = false;  // set by the HTTP downloaders after a 407
  bool bypassProxyAutoDetect = false;
  bool singleStreamMode = false;  // decided at start
  bool freshDownload = true;      // decided at start: false when resuming from the resume file
  bool noRetrialMode = false;     // set at start
  std::uint32_t retryAfterMaximum = 60;  // set at start
  std::string headerText;
  CopyableAtomic<std::uint32_t> proxyAuthScheme = 0;  // chosen by the HTTP downloaders after a 407
};
