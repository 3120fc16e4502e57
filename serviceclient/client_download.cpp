#include "serviceclient/client_download.h"

#include "serviceclient/tyx_client.h"
#include "serviceclient/tyx_log.h"
#include "serviceclient/wide_text.h"

#include <string_view>

namespace {

void splitTargetPath(const char* targetPath, ClientDownloadRecord& record) {
  std::string_view path(targetPath);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return;
  std::string folder(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
  std::string fileName(path.substr(slash + 1));
  throughWide(folder.c_str(), record.folder);
  throughWide(fileName.c_str(), record.fileName);
}

}  // namespace

ClientDownloadRecord clientDownloadRecordOf(const char* url, const char* targetPath, const ProxyDetails& proxy) {
  ClientDownloadRecord record;
  throughWide(url, record.url);
  throughWide(proxy.userName, record.proxyUser);
  throughWide(proxy.password, record.proxyPassword);
  splitTargetPath(targetPath, record);
  return record;
}

int TYXClient::downloadZarvoJQClientFromPath(const char* url, const char* targetPath) {
  if (!url || !targetPath) return TYXResult_NullArgument;
  ClientDownloadRecord record = clientDownloadRecordOf(url, targetPath, proxy_);
  int answer = GDEWrapper::download(&record);
  if (answer != kGdeDownloaded) {
    tyxLog(kTyxLogInfo, "Client download failed with error : %d", answer);
    return TYXResult_DownloadFailed;
  }
  tyxLog(kTyxLogInfo, "Client download successful");
  return TYXResult_Success;
}
