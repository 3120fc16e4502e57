// Whether the file changed on the server since the download started: a HEAD request for its ETag,
// compared with the one the start kept.
#pragma once

#include "download/download_global_data.h"

#include <string>

// The server's ETag now. Each failure leaves its classified error in the download's last error.
bool fetchETAGValueFromServer(DownloadGlobalData& data, std::string& etag);

// True when the ETag differs from the start's, or when it cannot be had.
bool hasETagChanged(DownloadGlobalData& data);
