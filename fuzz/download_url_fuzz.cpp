// The URL of a download as the engine takes it from its caller's input, and as the HTTP facade
// splits it for its requests.
#include "download/download_preferences.h"
#include "fuzz/fuzz_sandbox.h"
#include "platform/http/crack_url.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox();  // the engine's log goes to its temp folder
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string url(zjqfuzz::inputText(data, size));
  DownloadInput input;
  input.serverfullpath = url;
  input.targetDirectory = zjqfuzz::sandbox().temp();
  DownloadPreferences preferences;
  if (preferences.initFromInput(input))
    zjqfuzz::require(!preferences.targetFileName.empty(), "an accepted download has a file name");

  for (bool decode : {false, true}) {
    std::optional<platform::http::CrackedUrl> cracked = platform::http::crackUrl(url, decode);
    if (!cracked) continue;
    zjqfuzz::require(!cracked->host.empty() && cracked->host.size() <= platform::http::kMaxHostLength,
                     "a cracked URL has a host of at most 255 characters");
    zjqfuzz::require(cracked->path.starts_with('/') && cracked->path.size() <= platform::http::kMaxPathLength,
                     "a cracked URL's path starts with / and has at most 1023 characters");
    zjqfuzz::require(cracked->port != 0, "a cracked URL has a port");
  }
  return 0;
}
