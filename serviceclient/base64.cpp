#include "serviceclient/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The bytes of one group of `count` (2 to 4) sextets: count - 1 of them.
void appendGroup(const int (&sextets)[4], int count, std::vector<std::uint8_t>& out) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = bits << 6 | static_cast<std::uint32_t>(i < count ? sextets[i] : 0);
  for (int i = 0; i < count - 1; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * i)));
}

}  // namespace

std::size_t base64Encode(const std::uint8_t* bytes, std::size_t length, std::string& out) {
  if (!bytes || length == 0) return 0;
  std::size_t start = out.size();
  for (std::size_t i = 0; i < length; i += 3) {
    std::size_t count = length - i < 3 ? length - i : 3;
    std::uint32_t bits = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (count > 1) bits |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (count > 2) bits |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(k <= count ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out.size() - start;
}

std::size_t base64Decode(const char* text, std::size_t length, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!text || length % 4 != 0) return 0;
  for (std::size_t i = 0; i < length; i += 4) {
    int sextets[4] = {};
    int count = 0;
    while (count < 4 && (sextets[count] = sextetOf(text[i + count])) >= 0) ++count;
    appendGroup(sextets, count, out);
    if (count < 4) break;  // "=" or a character outside the alphabet ends the text
  }
  return out.size();
}
