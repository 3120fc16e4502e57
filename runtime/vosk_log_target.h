// File log targets: compose each line, append it to the file as UTF-16LE or UTF-8, serialise the
// append across threads and processes, empty the file once it reaches its size limit, let marker
// files in the temp folder lower the level threshold, and withhold lines that carry a bearer token.
#pragma once

#include "platform/files/file_lock.h"
#include "platform/files/owned_file.h"
#include "platform/base/unique_fd.h"
#include "runtime/log_line.h"
#include "runtime/vosk_logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

namespace vosk {

inline constexpr int kLogEncodingUtf8 = 0;
inline constexpr int kLogEncodingUtf16 = 1;

class LogTargetBase {
 public:
  virtual ~LogTargetBase() = default;
  LogTargetBase(const LogTargetBase&) = delete;
  LogTargetBase& operator=(const LogTargetBase&) = delete;

  virtual bool start() = 0;
  virtual bool stop() = 0;
  // One line. `arguments` null: the format is the message. `timeMillis` 0: now.
  virtual void logNarrow(int level, const LogContext& context, const char* tag1, const char* tag2,
                         const char* format, va_list* arguments, std::int64_t timeMillis) = 0;
  virtual void logWide(int level, const LogContext& context, const char16_t* tag1, const char16_t* tag2,
                       const char16_t* format, va_list* arguments, std::int64_t timeMillis) = 0;

  void setName(const char* name);  // UTF-8
  std::u16string name() const;

  // kLogEncodingUtf16 (the default) or kLogEncodingUtf8; before the file is created.
  void setEncoding(int value);

  // A bare file name (null or empty: keep the current one) in `folder` (null or empty: the temp
  // folder). The result is also kept as fileReady.
  bool setLogFile(const char16_t* fileName, const char16_t* folder);

  // Lines below the threshold are dropped; marker files in the temp folder may lower it.
  void setLogLevel(int requested);
  int logLevel() const { return levelThreshold_.load(); }

  std::u16string fileName() const;
  std::u16string path() const;
  bool fileReady() const;
  bool started() const;

  // Registrations, counted by the registry.
  int addRegistration();
  int dropRegistration();

 protected:
  LogTargetBase();

  // Opens the file at path_ into `handle`, creating it with its byte-order mark. fileMutex_ held.
  virtual bool openFile(platform::UniqueFd& handle) = 0;
  // openFile while the file's cross-process lock is held. fileMutex_ held.
  virtual bool openFileExclusive(platform::UniqueFd& handle) = 0;

  bool setTempPathLocked();

  mutable std::mutex fileMutex_;  // every use of the file, its handle and its names
  std::u16string name_;
  std::u16string fileName_ = u"VOSK.log";
  std::u16string path_;
  std::atomic<int> levelThreshold_{kLogInfo};
  platform::UniqueFd fileHandle_;
  bool fileReady_ = true;
  bool started_ = false;
  std::mutex referenceMutex_;
  int referenceCount_ = 0;
  int encoding_ = kLogEncodingUtf16;
};

class LogTargetDefault : public LogTargetBase {
 public:
  explicit LogTargetDefault(const char* name);  // UTF-8; threshold 30, UTF-16LE, "VOSK.log"
  ~LogTargetDefault() override = default;

  bool start() override;
  bool stop() override;
  void logNarrow(int level, const LogContext& context, const char* tag1, const char* tag2,
                 const char* format, va_list* arguments, std::int64_t timeMillis) override;
  void logWide(int level, const LogContext& context, const char16_t* tag1, const char16_t* tag2,
               const char16_t* format, va_list* arguments, std::int64_t timeMillis) override;

  // The name of the last backup made of the file (empty when none was made).
  std::u16string backupFileName() const;

 protected:
  bool openFile(platform::UniqueFd& handle) override;
  bool openFileExclusive(platform::UniqueFd& handle) override;

 private:
  // One line, tags and message in UTF-8; fileMutex_ held.
  void writeLine(int level, const LogContext& context, std::string_view tag1, std::string_view tag2,
                 std::string_view message, std::int64_t timeMillis);
  bool lastLineWentElsewhere() const;
  void appendLine(std::string& bytes);
  std::string missingLineEnd(std::uint64_t end) const;
  bool lockBesideFile();
  bool reopenWhenMoved(std::int64_t now);
  bool checkSizeLimit();
  void backupLogFile();

  platform::FileLock mutex_;  // "<path>.lock", shared by every writer of the file
  std::string mutexPath_;
  std::u16string backupFileName_;
  std::int64_t lastSizeCheckTime_ = 0;
  std::int64_t lastLineTime_ = 0;
  std::int64_t sizeLimit_ = 0;
  std::int64_t sizeCheckInterval_ = 0;
  LogLineComposer composer_;
  platform::FileIdentity identity_;  // of fileHandle_
  bool endTrusted_ = false;          // this target wrote the last line whole since opening the file
  std::int64_t lastPathCheck_ = 0;   // milliseconds, when the path last named the open file
  std::int64_t pathCheckInterval_ = 0;
  // Kept between lines so that a line needs no allocation.
  std::string line_;
  std::string utf16Bytes_;
};

}  // namespace vosk
