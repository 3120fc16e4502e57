/*
 * Escapes a text into one double-quoted systemd word: a"b becomes "a\"b" and 50% becomes "50%%".
 */
#include "platform/service/systemd_word.h"

namespace platform {

std::string systemdQuotedWord(std::string_view text, bool variables) {
  std::string word = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') word += '\\';
    if (c == '%' || (variables && c == '$')) word += c;
    word += c;
  }
  return word + "\"";
}

}  // namespace platform
