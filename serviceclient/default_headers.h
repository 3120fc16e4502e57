// The headers every request of the service client sends after its own two, from one process-wide
// table ordered by name in byte order.
#pragma once

#include "platform/http/http_request.h"

#include <map>
#include <string>

// The agent text the requests' sessions carry, and their User-Agent header.
inline constexpr const char* kAgentText = "ZARVO_TYX_CLIENT_WIN_1.0";

using HeaderMap = std::map<std::string, std::string>;

// Built during static initialisation, only read afterwards.
const HeaderMap& defaultHeaderMap();

// Adds every pair of the table, in its order, replacing a header of the same name; always true.
bool addDefaultRequestHeaders(platform::http::Request& request);
