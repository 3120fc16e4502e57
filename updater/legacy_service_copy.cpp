#include "updater/legacy_service_copy.h"

#include "platform/files/contained_folder.h"
#include "runtime/vosk_files.h"
#include "updater/client_paths.h"

void deleteLegacyServiceCopy() {
  std::optional<std::string> maker = vosk::getMakerFolderPath(vosk::kFolderCommonProgramFiles);
  if (!maker) return;
  std::optional<platform::ContainedFolder> client =
      platform::ContainedFolder::open(*maker + "/" + ZarvoJQClientPaths::kClientFolderName);
  const char* program = ZarvoJQClientPaths::kServiceProgramName;
  if (client && client->contains(program)) client->removeFile(program);
}
