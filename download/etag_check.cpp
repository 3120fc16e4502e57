#include "download/etag_check.h"

#include "download/engine_log.h"
#include "download/http_downloader.h"

namespace {

bool fail(DownloadGlobalData& data, const HttpDownloader& downloader, const char* line) {
  engineLog().trace("%s", line);
  data.classifyIntoLastError(downloader.getError());
  return false;
}

}  // namespace

bool fetchETAGValueFromServer(DownloadGlobalData& data, std::string& etag) {
  HttpDownloader downloader(data.clock());
  if (!downloader.init(data.session(), data.preferences()))
    return fail(data, downloader, "fetchETAGValueFromServer: failed to init the http downloader to get the ETAG value");
  if (!downloader.sendRequest(data.preferences().path, "HEAD", {}, false))
    return fail(data, downloader,
                "fetchETAGValueFromServer: failed to create and send the new request to get the ETAG value");
  if (!downloader.retrieveHeaderFromHttpRequest(HttpHeaderQuery::ETag, etag))
    return fail(data, downloader, "fetchETAGValueFromServer: failed to get the ETAG value from the head request");
  return true;
}

bool hasETagChanged(DownloadGlobalData& data) {
  std::string etag;
  if (!fetchETAGValueFromServer(data, etag)) return true;
  auto kept = data.headerMap().find("ETag");
  return kept == data.headerMap().end() || kept->second != etag;
}
