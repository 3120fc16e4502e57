// Moves an unpacked client package from the unpack folder into the client folder. Each file it
// replaces goes first into the "backup" folder beside the unpack folder; when any move fails, the
// backed-up files go back, the unpacked files and the files the update added are deleted, and the
// move answers false. The backup folder is removed either way. The two service programs of a package
// are never moved; an old integrity-service program in it removes the old monitor service.
//
// Every path is a full path below the client folder given at construction, reached from it without
// following a link; a path elsewhere is refused. Lines go to "ZarvoJQUpdaterCFU" at level 4, the two
// refusals of an unusable unpack folder and of a file mode that cannot be set at level 2.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct _PLXLoggingService;

namespace platform {
class ContainedFolder;
}

class ZarvoJQClientReplace {
 public:
  ZarvoJQClientReplace(std::string clientFolder, _PLXLoggingService* log);
  virtual ~ZarvoJQClientReplace();

  // Moves every file below `unpackFolder` to the same relative place below the unpack folder's parent;
  // true also when there was nothing to move. False, touching nothing, for an unpack folder that does
  // not lie below the client folder.
  bool moveClientFilesWithBackup(const std::string& unpackFolder);

  // The files (anything but a folder; a link is a file) below `folder` whose names, and whose folders'
  // names, match the shell pattern `pattern`; the folder found last is walked next. False when a
  // folder cannot be listed; the files found so far stay in `files`.
  bool listFilesRecursive(std::vector<std::string>& files, const std::string& folder, const std::string& pattern);

  // `path` exists, or has been made with its missing parents.
  bool createDirectories(const std::string& path);

  // Moves `source` to `destination`, making the destination's folder and deleting a file there first.
  bool copyFileLogged(const std::string& source, const std::string& destination);

  // As copyFileLogged; true at once when nothing stands at `source`.
  bool copyFileLoggedToFolder(const std::string& source, const std::string& destination);

  // Moves every file below `backupFolder` back to its place below the backup folder's parent.
  void restoreFromBackup(const std::string& backupFolder);

  // Deletes each of `files` that exists.
  void deleteNewlyAddedFile(const std::vector<std::string>& files);

  // Stops and deletes the service "ZSWService"; the outcome is only logged by the service utility.
  void removeLegacyMonitorService();

 protected:
  // The file move of every helper: `source` renamed to `destination`, which must not exist.
  virtual bool moveFile(const std::string& source, const std::string& destination);

  // The service utility's stop and delete.
  virtual void stopAndDeleteService(const std::string& serviceName);

 private:
  struct Layout;
  struct Located;

  bool moveUnpackedFile(const std::string& file, const Layout& layout, std::vector<std::string>& newlyAdded);
  void checkIntegrityServiceVersion(const std::string& file);
  bool giveFileItsMode(const std::string& file, const std::string& relativePart,
                       std::optional<mode_t> installedMode);
  void rollBack(const Layout& layout, const std::vector<std::string>& newlyAdded);

  bool isBelowClientFolder(const std::string& path) const;
  std::optional<platform::ContainedFolder> locateFolder(const std::string& path) const;
  std::optional<Located> locate(const std::string& path) const;
  bool exists(const std::string& path) const;
  bool deleteFile(const std::string& path) const;
  // DeleteDirectoryContents on the folder reached from the client folder.
  bool deleteDirectoryContents(const std::string& folder, const std::vector<std::string>& keepNames) const;
  void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  const std::string clientFolder_;
  _PLXLoggingService* const log_;
};
