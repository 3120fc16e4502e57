#include "platform/uuid/uuid_text.h"

#include <uuid/uuid.h>

namespace platform {

std::string newUuidText() {
  uuid_t uuid;
  uuid_generate(uuid);
  char text[37] = {};  // 36 characters and the terminator
  uuid_unparse_lower(uuid, text);
  return text;
}

}  // namespace platform
