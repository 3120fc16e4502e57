#include "serviceclient/dotted_version.h"

#include <charconv>
#include <cstdint>

namespace {

// The value of the next component of `text`, which then loses it and its dot.
std::uint64_t takeComponent(std::string_view& text) {
  std::size_t dot = text.find('.');
  std::string_view component = text.substr(0, dot);
  text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  std::uint64_t value = 0;
  std::from_chars(component.data(), component.data() + component.size(), value);
  return value;
}

// 1 when a non-zero component is left in `rest`, else 0.
int anyNonZero(std::string_view rest) {
  while (!rest.empty())
    if (takeComponent(rest) != 0) return 1;
  return 0;
}

}  // namespace

int compareDottedVersions(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  while (!a.empty() && !b.empty()) {
    std::uint64_t left = takeComponent(a);
    std::uint64_t right = takeComponent(b);
    if (left != right) return left < right ? -1 : 1;
  }
  if (a.empty()) return -anyNonZero(b);
  return anyNonZero(a);
}
