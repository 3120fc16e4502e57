// Reading, verifying and loading the signed dispatch table "dispatchtable.xml".
#pragma once

#include <map>
#include <optional>
#include <string>

using EndpointMap = std::map<std::string, std::string>;  // endpoint name -> complete URL

struct DispatchTables {
  EndpointMap gm;  // scope "GM": the one the service client uses
  EndpointMap pr;  // scope "PR": loaded and checked, never consulted
};

// Load results.
inline constexpr int kDispatchLoaded = 0;
inline constexpr int kDispatchNoFolder = 1;
inline constexpr int kDispatchEmptyFolder = 2;
inline constexpr int kDispatchUnreadable = 4;  // the file is missing, unreadable or empty
inline constexpr int kDispatchMalformed = 5;   // the document or the signature text
inline constexpr int kDispatchBadTable = 9;    // no signed "DispatchTable", or a "Table" without scope
// 2, 6, 7 and 9 also come from the digest and the signature check (dispatch_signature.h).

// Loads "dispatchtable.xml" of `folder` (nothing: no folder could be had) into `tables`. The version
// and the tables are taken from the signed bytes, parsed on their own, which must also be the
// document's own "DispatchTable" element.
int loadDispatchTable(const std::optional<std::string>& folder, DispatchTables& tables);
