// Decoding of SpcSpOpusInfo:
//   SEQUENCE { programName [0] EXPLICIT SpcString OPTIONAL, moreInfo [1] EXPLICIT SpcLink OPTIONAL,
//              publisherInfo [2] EXPLICIT SpcLink OPTIONAL }
//   SpcString ::= CHOICE { unicode [0] IMPLICIT BMPString, ascii [1] IMPLICIT IA5String }
//   SpcLink ::= CHOICE { url [0] IMPLICIT IA5String, moniker [1] IMPLICIT SpcSerializedObject,
//                        file [2] EXPLICIT SpcString }
#include "platform/signing/signed_message.h"

#include "platform/base/utf8.h"

#include <openssl/asn1.h>

namespace platform {
namespace {

// One decoded element. `content` is a view into the caller's buffer and is valid only as long as
// that buffer.
struct Element {
  int tag = 0;
  int tagClass = 0;
  bool constructed = false;
  std::span<const std::uint8_t> content;
};

// Reads one DER element from the front of `input` and drops it from there; false on any fault.
bool takeElement(std::span<const std::uint8_t>& input, Element& element) {
  if (input.empty()) return false;
  const unsigned char* cursor = input.data();
  long length = 0;
  int tag = 0;
  int tagClass = 0;
  // Moves `cursor` past the tag and length bytes, so its distance from the start is the header
  // size. For A0 03 80 01 41 the header is 2 bytes, the tag 0 and the content 80 01 41.
  int info = ASN1_get_object(&cursor, &length, &tag, &tagClass, static_cast<long>(input.size()));
  if ((info & 0x80) != 0 || info == (V_ASN1_CONSTRUCTED | 1)) return false;  // error or indefinite
  auto header = static_cast<std::size_t>(cursor - input.data());
  // Subtracting the header from the size, rather than adding it to the length, keeps the
  // comparison from overflowing.
  if (length < 0 || static_cast<std::size_t>(length) > input.size() - header) return false;
  element.tag = tag;
  element.tagClass = tagClass;
  element.constructed = (info & V_ASN1_CONSTRUCTED) != 0;
  element.content = input.subspan(header, static_cast<std::size_t>(length));
  // Reached only on success: a failed call leaves `input` as it was.
  input = input.subspan(header + static_cast<std::size_t>(length));
  return true;
}

// UTF-16 big-endian to UTF-8; an unpaired surrogate becomes U+FFFD.
std::optional<std::string> utf8FromBmp(std::span<const std::uint8_t> bytes) {
  // Each unit takes two bytes, so an odd count cannot be a BMPString; it also keeps bytes[i + 1]
  // in range.
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = char32_t(bytes[i]) << 8 | bytes[i + 1];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = char32_t(bytes[i + 2]) << 8 | bytes[i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
        // of 2 skips the low half, the loop's own step the high one.
        platform::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone surrogate uses up only its own two bytes, so the unit after it is still decoded by
    // itself.
    platform::appendUtf8(out, (unit >= 0xD800 && unit < 0xE000) ? char32_t(0xFFFD) : unit);
  }
  return out;
}

// The implicit tag replaces the string type, so the tag number alone picks the decoding. Bytes
// after the element are refused; an empty string is a valid result, distinct from nullopt.
std::optional<std::string> decodeSpcString(std::span<const std::uint8_t> input) {
  Element choice;
  if (!takeElement(input, choice) || !input.empty() || choice.tagClass != V_ASN1_CONTEXT_SPECIFIC ||
      choice.constructed)
    return std::nullopt;
  if (choice.tag == 0) return utf8FromBmp(choice.content);
  if (choice.tag == 1) return std::string(choice.content.begin(), choice.content.end());
  return std::nullopt;
}

std::optional<SpcLink> decodeSpcLink(std::span<const std::uint8_t> input) {
  Element choice;
  if (!takeElement(input, choice) || !input.empty() || choice.tagClass != V_ASN1_CONTEXT_SPECIFIC)
    return std::nullopt;
  SpcLink link;
  switch (choice.tag) {
    case 0:
      if (choice.constructed) return std::nullopt;
      link.choice = SpcLink::Choice::Url;
      link.text.assign(choice.content.begin(), choice.content.end());
      return link;
    // The serialized object is not decoded; only the choice is recorded.
    case 1:
      link.choice = SpcLink::Choice::Moniker;
      return link;
    case 2: {
      // This tag is explicit, so it wraps a complete SpcString element, which has a tag of its
      // own.
      if (!choice.constructed) return std::nullopt;
      std::optional<std::string> file = decodeSpcString(choice.content);
      if (!file) return std::nullopt;
      link.choice = SpcLink::Choice::File;
      link.text = std::move(*file);
      return link;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<OpusInformation> decodeOpusInformation(std::span<const std::uint8_t> der) {
  Element sequence;
  if (!takeElement(der, sequence) || !der.empty() || sequence.tagClass != V_ASN1_UNIVERSAL ||
      sequence.tag != V_ASN1_SEQUENCE || !sequence.constructed)
    return std::nullopt;
  OpusInformation opus;
  std::span<const std::uint8_t> fields = sequence.content;
  // Every field is optional, but tags must rise strictly, which refuses duplicates and wrong
  // order: 0 then 2 passes, 2 then 1 or 1 twice does not. Starting at -1 lets tag 0 come first.
  int lastTag = -1;
  while (!fields.empty()) {
    Element field;
    if (!takeElement(fields, field) || field.tagClass != V_ASN1_CONTEXT_SPECIFIC || !field.constructed ||
        field.tag <= lastTag || field.tag > 2)
      return std::nullopt;
    lastTag = field.tag;
    if (field.tag == 0) {
      opus.programName = decodeSpcString(field.content);
      // A name that is present but undecodable fails the whole structure, so an empty programName
      // in a result means the field was absent.
      if (!opus.programName) return std::nullopt;
      continue;
    }
    std::optional<SpcLink> link = decodeSpcLink(field.content);
    if (!link) return std::nullopt;
    (field.tag == 1 ? opus.moreInfo : opus.publisherInfo) = std::move(*link);
  }
  return opus;
}

}  // namespace platform
