// The client download's record: the target path split into the folder and the file name, the URL and
// the proxy credentials, as the client download makes it, and the place the download engine then
// resolves for the file. The input holds the target path, the URL, the proxy user and the password,
// each ended by a NUL (the last one also by the end of the input).
#include "download/download_preferences.h"
#include "download/gde_wrapper.h"
#include "fuzz/fuzz_sandbox.h"
#include "serviceclient/client_download.h"
#include "serviceclient/wide_text.h"

#include <array>

namespace {

// The text as the record holds texts: through the wide conversion.
std::string recorded(const std::string& text) {
  std::string out;
  zjqfuzz::require(throughWide(text.c_str(), out), "a text converts");
  return out;
}

void requireSplit(const std::string& target, const ClientDownloadRecord& record) {
  std::string whole = recorded(target);
  if (whole.find('/') == std::string::npos) {
    zjqfuzz::require(record.folder.empty() && record.fileName.empty(), "a target without \"/\" gives no folder or name");
    return;
  }
  zjqfuzz::require(record.fileName.find('/') == std::string::npos, "the file name holds no \"/\"");
  zjqfuzz::require(record.folder + "/" + record.fileName == whole ||
                       (record.folder == "/" && "/" + record.fileName == whole),
                   "the folder, \"/\" and the file name make the target path");
}

// The engine puts the file at the target path (with one "/" more for a file in the root folder).
void requireEnginePlace(const std::string& target, const ClientDownloadRecord& record) {
  DownloadInput input;
  GDEWrapper::fillDownloadInput(&record, input);
  DownloadPreferences preferences;
  if (record.fileName.empty() || !preferences.initFromInput(input)) return;
  std::string place = preferences.targetFolder + preferences.targetFileName;
  std::string whole = recorded(target);
  zjqfuzz::require(place == whole || (record.folder == "/" && place == "/" + whole),
                   "the engine's file is the target path");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox();  // the engine's log goes to its temp folder
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zjqfuzz::inputText(data, size);
  std::array<std::string, 4> parts;  // target path, URL, proxy user, proxy password
  for (std::size_t i = 0, start = 0; i < parts.size() && start <= text.size(); ++i) {
    std::size_t end = std::min(text.find('\0', start), text.size());
    parts[i] = text.substr(start, end - start);
    start = end + 1;
  }
  const auto& [target, url, user, password] = parts;
  ProxyDetails proxy;
  copyProxyField(proxy.userName, user.c_str());
  copyProxyField(proxy.password, password.c_str());

  ClientDownloadRecord record = clientDownloadRecordOf(url.c_str(), target.c_str(), proxy);
  requireSplit(target, record);
  zjqfuzz::require(record.url == recorded(url), "the record's URL is the URL");
  zjqfuzz::require(record.proxyUser == recorded(proxy.userName) && record.proxyPassword == recorded(proxy.password),
                   "the record's credentials are the session's");
  requireEnginePlace(target, record);
  return 0;
}
