// Names of the updater status codes, as the update history stores them.
#pragma once

#include <cstdint>

// The name text of `status` ("Success", "JQClientMissing", ...); null for a code outside the table.
const char* updaterStatusName(std::int32_t status);
