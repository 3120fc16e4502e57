// The dispatch client: the endpoint URLs of the signed dispatch table "dispatchtable.xml" in the
// folder of the running program, scope "GM".
#pragma once

#include "serviceclient/dispatch_table_load.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class DispatchClient {
 public:
  // A client with the table of the running program's folder loaded; null when the table could not
  // be read, verified or loaded.
  static std::unique_ptr<DispatchClient> create();
  // The same with the table of `folder` (nothing: no folder could be had).
  static std::unique_ptr<DispatchClient> createInFolder(const std::optional<std::string>& folder);

  // `length` becomes the length of the endpoint's URL: 0 when the table has none or the id is not
  // in the endpoint name table. With a buffer, the URL and its terminator are copied into it when
  // they fit into `bufferSize` bytes; otherwise it receives the empty text. Always answers 0.
  int getEndpointAddr(int id, char* buffer, std::size_t bufferSize, std::size_t& length);

 private:
  DispatchClient() = default;

  DispatchTables tables_;
};
