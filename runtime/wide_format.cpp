#include "runtime/wide_format.h"

#include "runtime/wide_path.h"

#include <cstdint>
#include <cstdio>

namespace vosk {
namespace {

struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  std::string length;  // "", "h", "hh", "l", "ll", "j", "z", "t", "L"
  char conversion = 0;
};

std::size_t unitLength(const char16_t* text) {
  std::size_t length = 0;
  while (text[length]) ++length;
  return length;
}

// A printf conversion for one number, e.g. "%-8.3lld".
std::string numberSpec(const Spec& spec) {
  std::string text(1, '%');
  text += spec.flags;
  if (spec.width >= 0) text += std::to_string(spec.width);
  if (spec.precision >= 0) {
    text += '.';
    text += std::to_string(spec.precision);
  }
  text += spec.length;
  text += spec.conversion;
  return text;
}

template <typename Value>
std::u16string printNumber(const Spec& spec, Value value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, numberSpec(spec).c_str(), value);
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

// Width and precision as printf applies them to a text.
std::u16string padText(const Spec& spec, std::u16string text) {
  if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision))
    text.resize(static_cast<std::size_t>(spec.precision));
  if (spec.width > 0 && text.size() < static_cast<std::size_t>(spec.width)) {
    std::u16string padding(static_cast<std::size_t>(spec.width) - text.size(), u' ');
    text = spec.flags.find('-') != std::string::npos ? text + padding : padding + text;
  }
  return text;
}

// Reads flags, width, precision and length at `at`; '*' values are taken by the caller.
const char16_t* parseSpec(const char16_t* at, Spec& spec, bool& widthStar, bool& precisionStar) {
  while (*at && std::u16string_view(u"-+ #0").find(*at) != std::u16string_view::npos)
    spec.flags += static_cast<char>(*at++);
  if (*at == u'*') {
    widthStar = true;
    ++at;
  } else if (*at >= u'0' && *at <= u'9') {
    spec.width = 0;
    while (*at >= u'0' && *at <= u'9') spec.width = spec.width * 10 + (*at++ - u'0');
  }
  if (*at == u'.') {
    ++at;
    spec.precision = 0;
    if (*at == u'*') {
      precisionStar = true;
      ++at;
    }
    while (*at >= u'0' && *at <= u'9') spec.precision = spec.precision * 10 + (*at++ - u'0');
  }
  while (*at && std::u16string_view(u"hljztLw").find(*at) != std::u16string_view::npos)
    spec.length += static_cast<char>(*at++);
  spec.conversion = static_cast<char>(*at);
  return *at ? at + 1 : at;
}

}  // namespace

std::u16string formatWide(const char16_t* format, va_list arguments, std::size_t maxUnits) {
  std::u16string out;
  if (!format) return out;
  for (const char16_t* at = format; *at && out.size() < maxUnits;) {
    if (*at != u'%') {
      out += *at++;
      continue;
    }
    const char16_t* start = at;
    Spec spec;
    bool widthStar = false;
    bool precisionStar = false;
    at = parseSpec(at + 1, spec, widthStar, precisionStar);
    if (widthStar) {
      spec.width = va_arg(arguments, int);
      if (spec.width < 0) {
        spec.flags += '-';
        spec.width = -spec.width;
      }
    }
    if (precisionStar) spec.precision = va_arg(arguments, int);
    bool narrowText = spec.length == "h" || spec.conversion == 'S';
    if (spec.length == "w") spec.length = "l";
    switch (spec.conversion) {
      case '%': out += u'%'; break;
      case 's':
      case 'S':
        if (narrowText) {
          const char* text = va_arg(arguments, const char*);
          std::u16string wide;
          utf8ToWideString(text ? text : "(null)", wide);
          out += padText(spec, std::move(wide));
        } else {
          const char16_t* text = va_arg(arguments, const char16_t*);
          out += padText(spec, text ? std::u16string(text, unitLength(text)) : u"(null)");
        }
        break;
      case 'c': out += padText(spec, std::u16string(1, static_cast<char16_t>(va_arg(arguments, int)))); break;
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        if (spec.length == "ll" || spec.length == "j")
          out += printNumber(spec, va_arg(arguments, long long));
        else if (spec.length == "l" || spec.length == "z" || spec.length == "t")
          out += printNumber(spec, va_arg(arguments, long));
        else
          out += printNumber(spec, va_arg(arguments, int));
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (spec.length == "L")
          out += printNumber(spec, va_arg(arguments, long double));
        else
          out += printNumber(spec, va_arg(arguments, double));
        break;
      case 'p': spec.length.clear(); out += printNumber(spec, va_arg(arguments, void*)); break;
      default: out.append(start, at); break;  // not a conversion: kept as written
    }
  }
  if (out.size() > maxUnits) out.resize(maxUnits);
  return out;
}

}  // namespace vosk
