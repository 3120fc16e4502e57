// The headers a request sends, in the order given; names compare case-insensitively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

enum class HeaderMode {
  Add,           // appended, even when the name is there already
  AddOrReplace,  // replaces the first header of that name in place, else appended
};

class RequestHeaders {
 public:
  // Adds the "Name: value" lines of `text` (separated by CR LF or LF; empty lines are skipped).
  // False with the last error 87, and nothing added, when a line has no name and colon.
  bool add(std::string_view text, HeaderMode mode);

  bool has(std::string_view name) const;

  struct Field {
    std::string name;
    std::string value;
  };
  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

}  // namespace platform::http
