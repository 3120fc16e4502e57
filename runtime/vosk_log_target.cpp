#include "runtime/vosk_log_target.h"

#include "platform/files/owned_file.h"
#include "platform/files/settings.h"
#include "runtime/log_clock.h"
#include "runtime/log_line.h"
#include "runtime/wide_format.h"
#include "runtime/wide_path.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

namespace vosk {
namespace {

constexpr std::size_t kMessageUnits = 4095;
constexpr std::int64_t kDefaultSizeLimit = 10485760;  // 10 MiB
constexpr std::int64_t kDefaultSizeCheckSeconds = 3600;
constexpr std::int64_t kDefaultPathCheckMillis = 1000;

bool startsWithUtf16Mark(const std::optional<std::string>& prefix) {
  return prefix && (*prefix == "\xFF\xFE" || *prefix == "\xFE\xFF");
}

std::string_view lineEnd(int encoding) {
  return encoding == kLogEncodingUtf8 ? std::string_view("\r\n") : std::string_view("\r\0\n\0", 4);
}

// The message of a narrow line, at most kMessageUnits bytes. The "%s" of the logging services
// passes its text through unformatted.
std::string_view narrowMessage(const char* format, va_list* arguments, char (&buffer)[kMessageUnits + 1]) {
  if (!format) return {};
  if (!arguments) return format;
  if (std::string_view(format) == "%s") {
    const char* text = va_arg(*arguments, const char*);
    return std::string_view(text ? text : "(null)").substr(0, kMessageUnits);
  }
  if (std::vsnprintf(buffer, sizeof buffer, format, *arguments) < 0) buffer[0] = '\0';
  return buffer;
}

// The composed line (UTF-8) with its CR LF, in the file's encoding: `line` itself in UTF-8, else
// `utf16Bytes`.
std::string& encodeLine(std::string& line, int encoding, std::string& utf16Bytes) {
  if (encoding == kLogEncodingUtf8) return line.append(lineEnd(encoding));
  std::u16string wide;
  utf8ToWideString(line, wide);
  utf16Bytes.clear();
  for (char16_t unit : wide) utf16Bytes.append({static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)});
  return utf16Bytes.append(lineEnd(encoding));
}

// Words of the lock file, written by every target of the file: the file the last line went to and
// whether that line was written whole.
enum LastLineWord : std::size_t { kLastLineDevice, kLastLineInode, kLastLineWhole };

bool isByteOrderMark(std::string_view bytes) {
  return bytes == "\xEF\xBB\xBF" || bytes == "\xFF\xFE" || bytes == "\xFE\xFF";
}

}  // namespace

// ---- LogTargetBase ----

LogTargetBase::LogTargetBase() = default;

void LogTargetBase::setName(const char* name) {
  std::lock_guard guard(fileMutex_);
  name_ = name ? wideOf(name) : std::u16string();
}

std::u16string LogTargetBase::name() const {
  std::lock_guard guard(fileMutex_);
  return name_;
}

void LogTargetBase::setEncoding(int value) {
  std::lock_guard guard(fileMutex_);
  encoding_ = value == kLogEncodingUtf8 ? kLogEncodingUtf8 : kLogEncodingUtf16;
}

bool LogTargetBase::setLogFile(const char16_t* fileName, const char16_t* folder) {
  std::lock_guard guard(fileMutex_);
  bool nameGiven = fileName && *fileName;
  if (nameGiven && !pathIsFileSpec(fileName)) return fileReady_ = false;
  std::u16string path;
  if (folder && *folder)
    path = folder;
  else if (!tempPath(path))
    return fileReady_ = false;
  if (!pathAppend(path, nameGiven ? std::u16string_view(fileName) : std::u16string_view(fileName_)))
    return fileReady_ = false;
  fileHandle_.reset();
  path_ = std::move(path);
  pathFileName(path_, fileName_);
  platform::UniqueFd handle;
  fileReady_ = openFileExclusive(handle);
  if (started_) fileHandle_ = std::move(handle);  // an unstarted target only checks the file
  return fileReady_;
}

void LogTargetBase::setLogLevel(int requested) {
  levelThreshold_ = requested;
  std::u16string temp;
  if (!tempPath(temp)) return;
  std::u16string traceName = fileName();
  std::u16string debugName = traceName;
  pathRenameExtension(traceName, u".trace");
  pathRenameExtension(debugName, u".debug");
  const struct {
    std::u16string file;
    bool trace;
  } markers[] = {{traceName, true}, {debugName, false}, {u"qel.trace", true}, {u"qel.debug", false}};
  for (const auto& marker : markers) {
    if (!pathExists(temp + marker.file)) continue;
    if (marker.trace)
      levelThreshold_ = kLogTrace;
    else if (requested > kLogDebug)
      levelThreshold_ = kLogDebug;
    return;
  }
}

std::u16string LogTargetBase::fileName() const {
  std::lock_guard guard(fileMutex_);
  return fileName_;
}

std::u16string LogTargetBase::path() const {
  std::lock_guard guard(fileMutex_);
  return path_;
}

bool LogTargetBase::fileReady() const {
  std::lock_guard guard(fileMutex_);
  return fileReady_;
}

bool LogTargetBase::started() const {
  std::lock_guard guard(fileMutex_);
  return started_;
}

int LogTargetBase::addRegistration() {
  std::lock_guard guard(referenceMutex_);
  return ++referenceCount_;
}

int LogTargetBase::dropRegistration() {
  std::lock_guard guard(referenceMutex_);
  return --referenceCount_;
}

bool LogTargetBase::setTempPathLocked() {
  std::u16string path;
  if (!tempPath(path) || !pathAppend(path, fileName_)) return false;
  path_ = std::move(path);
  return true;
}

// ---- LogTargetDefault ----

LogTargetDefault::LogTargetDefault(const char* name) {
  setLogLevel(kLogInfo);
  setName(name);
}

bool LogTargetDefault::start() {
  std::lock_guard guard(fileMutex_);
  if (!fileReady_) return false;
  if (path_.empty() && !setTempPathLocked()) return false;
  sizeLimit_ = platform::settingInteger("log.sizeLimitBytes", kDefaultSizeLimit);
  sizeCheckInterval_ = platform::settingInteger("log.sizeCheckIntervalSeconds", kDefaultSizeCheckSeconds);
  pathCheckInterval_ = platform::settingInteger("log.pathCheckIntervalMs", kDefaultPathCheckMillis);
  if (!lockBesideFile()) {
    // Without the lock nothing is written, but the target counts as started.
    if (!fileHandle_ && !openFile(fileHandle_)) return false;
  } else {
    platform::FileLockHold hold(mutex_);
    if (!fileHandle_ && !openFile(fileHandle_)) return false;
    if (hold.owned()) checkSizeLimit();
  }
  lastSizeCheckTime_ = lastLineTime_ = logClockNowMillis() / 1000;
  started_ = true;
  return true;
}

bool LogTargetDefault::stop() {
  std::lock_guard guard(fileMutex_);
  fileHandle_.reset();
  mutex_ = platform::FileLock();
  mutexPath_.clear();
  started_ = false;
  return true;
}

void LogTargetDefault::logNarrow(int level, const LogContext& context, const char* tag1, const char* tag2,
                                 const char* format, va_list* arguments, std::int64_t timeMillis) {
  if (level < levelThreshold_.load()) return;
  char buffer[kMessageUnits + 1];
  std::string_view message = narrowMessage(format, arguments, buffer);
  std::lock_guard guard(fileMutex_);
  writeLine(level, context, tag1 ? tag1 : "", tag2 ? tag2 : "", message, timeMillis);
}

void LogTargetDefault::logWide(int level, const LogContext& context, const char16_t* tag1,
                               const char16_t* tag2, const char16_t* format, va_list* arguments,
                               std::int64_t timeMillis) {
  if (level < levelThreshold_.load()) return;
  std::u16string message;
  if (format && arguments)
    message = formatWide(format, *arguments, kMessageUnits);
  else if (format)
    message = format;
  std::lock_guard guard(fileMutex_);
  writeLine(level, context, utf8Of(tag1 ? tag1 : u""), utf8Of(tag2 ? tag2 : u""), utf8Of(message), timeMillis);
}

std::u16string LogTargetDefault::backupFileName() const {
  std::lock_guard guard(fileMutex_);
  return backupFileName_;
}

void LogTargetDefault::writeLine(int level, const LogContext& context, std::string_view tag1,
                                 std::string_view tag2, std::string_view message, std::int64_t timeMillis) {
  if (!started_ || !mutex_.valid()) return;
  platform::FileLockHold hold(mutex_);
  std::int64_t now = logClockNowMillis();
  if (!hold.owned() || !reopenWhenMoved(now)) return;
  if (lastLineTime_ - lastSizeCheckTime_ >= sizeCheckInterval_ && checkSizeLimit())
    lastSizeCheckTime_ = lastLineTime_;
  std::int64_t time = timeMillis ? timeMillis : now;
  composer_.compose(line_, time, level, context, tag1, tag2, message);
  lastLineTime_ = time / 1000;
  if (!fileHandle_) return;
  appendLine(encodeLine(line_, encoding_, utf16Bytes_));
}

bool LogTargetDefault::lastLineWentElsewhere() const {
  return mutex_.sharedWord(kLastLineDevice) != identity_.device ||
         mutex_.sharedWord(kLastLineInode) != identity_.inode;
}

// Only when the last line may be cut off (its writer was killed or the disk was full), or this
// target has not yet trusted the file since opening or checking it, is the end of the file read;
// a line left without its end is then ended first.
void LogTargetDefault::appendLine(std::string& bytes) {
  bool trusted = endTrusted_ && mutex_.sharedWord(kLastLineWhole) == 1 && !lastLineWentElsewhere();
  if (!trusted) {
    std::optional<std::uint64_t> end = platform::openFileSize(fileHandle_.get());
    if (end) bytes.insert(0, missingLineEnd(*end));
  }
  mutex_.setSharedWord(kLastLineWhole, 0);
  mutex_.setSharedWord(kLastLineDevice, identity_.device);
  mutex_.setSharedWord(kLastLineInode, identity_.inode);
  endTrusted_ = platform::appendAll(fileHandle_.get(), bytes);
  if (endTrusted_) mutex_.setSharedWord(kLastLineWhole, 1);
}

// What must precede a line appended at `end`: nothing after a line end, in an empty file or after
// the byte-order mark alone; otherwise CR LF, in UTF-16 after a 0 byte that completes a cut unit.
std::string LogTargetDefault::missingLineEnd(std::uint64_t end) const {
  std::string_view ending = lineEnd(encoding_);
  if (encoding_ == kLogEncodingUtf16 && end % 2) return std::string(1, '\0').append(ending);
  char bytes[3];
  std::uint64_t from = end - std::min<std::uint64_t>(end, sizeof bytes);
  std::optional<std::size_t> got = platform::readAt(fileHandle_.get(), from, bytes, end - from);
  if (!got || *got == 0) return {};
  std::string_view tail(bytes, *got);
  std::size_t unit = encoding_ == kLogEncodingUtf16 ? 2 : 1;
  bool ended = tail.ends_with(ending.substr(ending.size() - unit));
  if (ended || (from == 0 && isByteOrderMark(tail))) return {};
  return std::string(ending);
}

bool LogTargetDefault::openFile(platform::UniqueFd& handle) {
  std::string path = utf8Of(path_);
  if (encoding_ == kLogEncodingUtf16 && pathExists(path_)) {
    platform::UniqueFd existing = platform::openOwnedFile(path, platform::OwnedFileMode::OpenExisting);
    if (!existing) return false;
    if (!startsWithUtf16Mark(platform::readPrefix(existing.get(), 2))) {
      handle.reset();
      existing.reset();
      backupLogFile();
    }
  }
  bool created = false;
  platform::UniqueFd fd = platform::openOwnedFile(path, platform::OwnedFileMode::OpenOrCreate, &created);
  if (!fd) return false;
  if (created) platform::appendAll(fd.get(), encoding_ == kLogEncodingUtf8 ? "\xEF\xBB\xBF" : "\xFF\xFE");
  identity_ = platform::openFileIdentity(fd.get()).value_or(platform::FileIdentity{});
  endTrusted_ = false;
  lastPathCheck_ = logClockNowMillis();
  handle = std::move(fd);
  return true;
}

bool LogTargetDefault::openFileExclusive(platform::UniqueFd& handle) {
  if (!lockBesideFile()) return openFile(handle);
  platform::FileLockHold hold(mutex_);
  return openFile(handle);
}

bool LogTargetDefault::lockBesideFile() {
  std::string lockPath = utf8Of(path_) + ".lock";
  if (mutex_.valid() && mutexPath_ == lockPath) return true;
  mutex_ = platform::FileLock::open(lockPath, platform::FileLock::Words::Shared);
  mutexPath_ = mutex_.valid() ? lockPath : std::string();
  return mutex_.valid();
}

// Another writer may have emptied the file into a backup, or somebody deleted it: follow the path.
// It is looked at once per check interval (a clock set back counts as due), and at once when the
// last line of the file's writers went to another file.
bool LogTargetDefault::reopenWhenMoved(std::int64_t now) {
  bool due = now - lastPathCheck_ >= pathCheckInterval_ || now < lastPathCheck_ || lastLineWentElsewhere();
  if (fileHandle_ && !due) return true;
  lastPathCheck_ = now;
  endTrusted_ = false;
  if (fileHandle_ && platform::pathFileIdentity(utf8Of(path_)) == identity_) return true;
  fileHandle_.reset();
  return openFile(fileHandle_);
}

bool LogTargetDefault::checkSizeLimit() {
  std::string path = utf8Of(path_);
  platform::UniqueFd reader = platform::openOwnedFile(path, platform::OwnedFileMode::OpenExisting);
  std::optional<std::uint64_t> size = reader ? platform::openFileSize(reader.get()) : std::nullopt;
  if (!size) return false;
  if (*size < static_cast<std::uint64_t>(sizeLimit_)) return true;
  fileHandle_.reset();
  reader.reset();
  platform::openOwnedFile(path, platform::OwnedFileMode::Truncate);
  return openFile(fileHandle_);
}

void LogTargetDefault::backupLogFile() {
  std::u16string stamp;
  if (path_.empty() || !dateTimeStamp(stamp)) return;
  std::u16string base = path_;
  std::u16string extension;
  pathRemoveExtension(base);
  pathExtension(path_, extension);
  std::u16string backup = base + u" " + stamp + extension;
  if (pathExists(backup)) return;
  std::error_code error;
  std::filesystem::rename(utf8Of(path_), utf8Of(backup), error);
  if (!error) backupFileName_ = std::move(backup);
}

}  // namespace vosk
