// Unpacks a zip package through minizip's unzip interface: every file entry below a folder at its
// stored relative place, with the entry's date and time, the folders it needs made on the way. An
// entry whose name could reach outside the folder, a link or a special file, a damaged entry or a
// damaged entry list ends the unpack with false; the entries written before it stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class UnzipHandler {
 public:
  // Opens the package as `open` does.
  explicit UnzipHandler(const std::string& packagePath);
  virtual ~UnzipHandler();
  UnzipHandler(const UnzipHandler&) = delete;
  UnzipHandler& operator=(const UnzipHandler&) = delete;

  // Closes any open package and opens `packagePath`; on success the default folder becomes the
  // package path up to its last ".".
  bool open(const std::string& packagePath);

  // Closes the current entry and the package; a second close does nothing.
  void close();

  // Opens `packagePath` anew, extracts every entry into `folder` (null: the default folder) and closes.
  bool unzipTo(const std::string& packagePath, const std::optional<std::string>& folder);

  // Every entry in archive order into `folder`, which is made when missing; false for a null folder
  // and for a package without entries.
  bool extractAll(const std::optional<std::string>& folder);

  // The current entry into `folder` (null: the default folder). A folder entry is passed over: the
  // package's empty folders are not made.
  bool extractCurrent(const std::optional<std::string>& folder);

  const std::string& defaultFolder() const { return defaultFolder_; }

  // What the last failing call could not do, naming the package, folder or entry.
  const std::string& failure() const { return failure_; }

 private:
  struct EntryInfo;

  bool fail(std::string what);
  std::optional<EntryInfo> readEntryInfo();
  bool writeEntry(const std::string& folder, const EntryInfo& entry);
  bool copyEntryData(int fd, const std::string& shownName);

  void* archive_ = nullptr;  // minizip's unzFile
  std::string packagePath_;
  std::string defaultFolder_;
  std::string failure_;
};

// `path` is a folder, or has been made (0755) with its missing parents.
bool createFolder(const std::string& path);

// Sets the open file's modification time to a DOS date (high 16 bits) and time (low 16 bits) read as
// local time; its access time stays. False, the time unchanged, for an invalid date or a failed set.
bool setFileTimeFromDos(int fd, std::uint32_t dosDateTime);
