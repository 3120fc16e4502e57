#include "serviceclient/default_headers.h"

namespace {

HeaderMap buildDefaultHeaderMap() {
  return {
      {"Accept-Encoding", "gzip"},
      {"Connection", "close"},
      {"Content-Encoding", "gzip"},
      {"Content-Type", "application/xml; charset=utf-8"},
      {"User-Agent", kAgentText},
  };
}

const HeaderMap kDefaultHeaders = buildDefaultHeaderMap();

}  // namespace

const HeaderMap& defaultHeaderMap() { return kDefaultHeaders; }

bool addDefaultRequestHeaders(platform::http::Request& request) {
  for (const auto& [name, value] : kDefaultHeaders)
    request.addHeaders(name + ": " + value, platform::http::HeaderMode::AddOrReplace);
  return true;
}
