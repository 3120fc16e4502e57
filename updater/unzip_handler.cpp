#include "updater/unzip_handler.h"

#include "platform/base/win_error.h"
#include "platform/files/contained_folder.h"
#include "platform/files/file_attributes.h"
#include "platform/files/folders.h"
#include "platform/files/owned_file.h"
#include "updater/zip_entry_mode.h"
#include "updater/zip_entry_name.h"

#include <unzip.h>

#include <vector>

namespace {

constexpr std::size_t kEntryNameLimit = 260;   // bytes of a stored name
constexpr std::size_t kFilePathLimit = 259;    // UTF-16 units of the folder and the name together
constexpr unsigned kChunkSize = 65536;
constexpr mode_t kFolderMode = 0755;

// UTF-16 units of a UTF-8 text: one per sequence, two for a four-byte one.
std::size_t utf16Length(const std::string& text) {
  std::size_t units = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xc0) != 0x80) ++units;
    if (byte >= 0xf0) ++units;
  }
  return units;
}

// The stored name as a log line can carry it: control bytes, a NUL included, become "?".
std::string printable(const std::string& name) {
  std::string shown = name;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}

std::string errorText() { return "error " + std::to_string(platform::lastError()); }

}  // namespace

struct UnzipHandler::EntryInfo {
  std::string storedName;
  std::uint32_t dosDateTime = 0;
  std::uint32_t versionMadeBy = 0;
  std::uint32_t externalAttributes = 0;
};

UnzipHandler::UnzipHandler(const std::string& packagePath) { open(packagePath); }

UnzipHandler::~UnzipHandler() { close(); }

bool UnzipHandler::fail(std::string what) {
  failure_ = std::move(what);
  return false;
}

bool UnzipHandler::open(const std::string& packagePath) {
  close();
  archive_ = unzOpen64(packagePath.c_str());
  if (!archive_) return fail("the package " + packagePath + " cannot be opened as a zip archive");
  packagePath_ = packagePath;
  defaultFolder_ = packagePath.substr(0, packagePath.rfind('.'));
  return true;
}

void UnzipHandler::close() {
  if (!archive_) return;
  unzCloseCurrentFile(archive_);
  unzClose(archive_);
  archive_ = nullptr;
}

bool UnzipHandler::unzipTo(const std::string& packagePath, const std::optional<std::string>& folder) {
  close();
  if (!open(packagePath)) return false;
  bool extracted = extractAll(folder ? folder : std::optional<std::string>(defaultFolder_));
  close();
  return extracted;
}

bool UnzipHandler::extractAll(const std::optional<std::string>& folder) {
  if (!archive_) return fail("no package is open");
  if (!folder) return fail("no folder to unpack " + packagePath_ + " into");
  if (!createFolder(*folder)) return fail("the folder " + *folder + " cannot be made: " + errorText());
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive_, &global) != UNZ_OK || global.number_entry == 0)
    return fail("the package " + packagePath_ + " holds no entries");
  int step = unzGoToFirstFile(archive_);
  if (step != UNZ_OK) return fail("the first entry of " + packagePath_ + " cannot be read");
  for (; step == UNZ_OK; step = unzGoToNextFile(archive_))
    if (!extractCurrent(folder)) return false;
  // Only the end of the list is success: a damaged list would leave the rest of the package out.
  if (step == UNZ_END_OF_LIST_OF_FILE) return true;
  return fail("the entry list of " + packagePath_ + " is damaged (minizip error " + std::to_string(step) + ")");
}

bool UnzipHandler::extractCurrent(const std::optional<std::string>& folder) {
  if (!archive_) return fail("no package is open");
  const std::string& target = folder ? *folder : defaultFolder_;
  if (!createFolder(target)) return fail("the folder " + target + " cannot be made: " + errorText());
  std::optional<EntryInfo> entry = readEntryInfo();
  return entry && writeEntry(target, *entry);
}

std::optional<UnzipHandler::EntryInfo> UnzipHandler::readEntryInfo() {
  unz_file_info64 info{};
  char name[kEntryNameLimit + 1] = {};
  if (unzGetCurrentFileInfo64(archive_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
    fail("an entry of " + packagePath_ + " cannot be read");
    return std::nullopt;
  }
  // Refused rather than cut: a cut name could name another entry's file.
  if (info.size_filename > kEntryNameLimit) {
    fail("entry \"" + printable(std::string(name, kEntryNameLimit)) + "...\" refused: its name is longer than " +
         std::to_string(kEntryNameLimit) + " bytes");
    return std::nullopt;
  }
  return EntryInfo{std::string(name, info.size_filename), static_cast<std::uint32_t>(info.dosDate),
                   static_cast<std::uint32_t>(info.version), static_cast<std::uint32_t>(info.external_fa)};
}

bool UnzipHandler::writeEntry(const std::string& folder, const EntryInfo& entry) {
  const std::string shownName = "entry \"" + printable(entry.storedName) + "\"";
  std::string refusal;
  std::optional<ZipEntryName> name = parseZipEntryName(entry.storedName, refusal);
  if (!name) return fail(shownName + " refused: " + refusal);
  std::optional<mode_t> mode = fileModeOfEntry(entry.versionMadeBy, entry.externalAttributes);
  if (!mode) return fail(shownName + " refused: it is a link or a special file");
  if (name->isFolder) return true;
  std::string path = folder.ends_with('/') ? folder + entry.storedName : folder + "/" + entry.storedName;
  if (utf16Length(path) > kFilePathLimit)
    return fail(shownName + " refused: its path is longer than " + std::to_string(kFilePathLimit) + " characters");

  std::optional<platform::ContainedFolder> parent = platform::ContainedFolder::open(folder);
  for (std::size_t i = 0; parent && i + 1 < name->components.size(); ++i)
    parent = parent->openOrMakeSubfolder(name->components[i]);
  if (!parent) return fail(shownName + ": its folder below " + folder + " cannot be made: " + errorText());
  platform::UniqueFd file = parent->createFile(name->components.back());
  if (!file) return fail(shownName + ": its file below " + folder + " cannot be created: " + errorText());
  if (unzOpenCurrentFile(archive_) != UNZ_OK) return fail(shownName + " cannot be opened");
  bool copied = copyEntryData(file.get(), shownName);
  int closed = unzCloseCurrentFile(archive_);
  if (!copied) return false;
  if (closed == UNZ_CRCERROR) return fail(shownName + " is damaged: its data does not match its CRC");
  if (closed != UNZ_OK) return fail(shownName + " cannot be closed (minizip error " + std::to_string(closed) + ")");
  setFileTimeFromDos(file.get(), entry.dosDateTime);  // a file without its time is still the right file
  if (!platform::setPermissions(file.get(), *mode))
    return fail(shownName + ": its file mode cannot be set: " + errorText());
  return true;
}

bool UnzipHandler::copyEntryData(int fd, const std::string& shownName) {
  std::vector<char> chunk(kChunkSize);
  while (true) {
    int read = unzReadCurrentFile(archive_, chunk.data(), kChunkSize);
    if (read == 0) return true;
    if (read < 0)
      return fail(shownName + " is damaged: its data cannot be read (minizip error " + std::to_string(read) + ")");
    if (!platform::appendAll(fd, std::string_view(chunk.data(), static_cast<std::size_t>(read))))
      return fail(shownName + ": its file cannot be written: " + errorText());
  }
}

bool createFolder(const std::string& path) { return !path.empty() && platform::makeFolders(path, kFolderMode); }

bool setFileTimeFromDos(int fd, std::uint32_t dosDateTime) {
  std::optional<std::time_t> moment = platform::localTimeOfDosDateTime(dosDateTime);
  return moment && platform::setModificationTime(fd, *moment);
}
