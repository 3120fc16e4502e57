// The client download: the package from a URL the check for update gave to a target path, handed to
// the download engine's adaptor with the session's proxy credentials. No envelope, no broker.
#pragma once

#include "download/gde_wrapper.h"
#include "serviceclient/proxy_details.h"

// The record for `url` and `targetPath`: the target split at its last "/" into the folder and the
// file name ("/" stays the folder of a file in the root folder; a trailing "/" leaves the name empty;
// no "/" leaves both empty), and `proxy`'s user name and password. Neither text may be null.
ClientDownloadRecord clientDownloadRecordOf(const char* url, const char* targetPath, const ProxyDetails& proxy);
