// What the vendor-service double records of each request it gets, one file per request in its
// record folder, for the tests to read back:
//   target <request target>
//   route <route name>
//   header <Name>: <value>     (one line per header, as the server library lists them: by name)
//   guid <text>                (the envelope's client identifier)
//   replay <text>              (only when the envelope has the element)
//   error <text>               (only when the envelope could not be opened)
//   document-bytes <N>
// followed by the N bytes of the decrypted request document.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vendorservice {

struct RecordedRequest {
  std::string target;
  std::string route;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string guid;
  std::optional<std::string> replay;
  std::optional<std::string> error;
  std::string document;

  // The first header of that name (exact spelling).
  std::optional<std::string> header(const std::string& name) const;
};

// Writes the record of request `serial` into `folder` as a whole file (written aside, then
// renamed); false when it cannot be written.
bool writeRecord(const std::string& folder, unsigned serial, const RecordedRequest& record);

// Every record in `folder`, in the order the requests came; throws std::runtime_error for a
// record it cannot read.
std::vector<RecordedRequest> readRecords(const std::string& folder);

}  // namespace vendorservice
