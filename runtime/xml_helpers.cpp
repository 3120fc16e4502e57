#include "runtime/xml_helpers.h"

#include "platform/base/utf8.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace {

bool isEmpty(const char* text) { return !text || !*text; }

template <class Element, class Node>
Element* findChild(Node* parent, const char* name) {
  if (!parent || !name) return nullptr;
  std::size_t length = std::strlen(name);
  for (Element* child = parent->FirstChildElement(); child; child = child->NextSiblingElement())
    if (std::strncmp(child->Value(), name, length) == 0) return child;
  return nullptr;
}

std::unique_ptr<TiXmlElement> newElement(const char* name, const char* id) {
  auto element = std::make_unique<TiXmlElement>(name);
  if (!isEmpty(id)) element->SetAttribute("id", id);
  return element;
}

void appendText(TiXmlElement& element, std::string_view text, bool cdata) {
  auto node = std::make_unique<TiXmlText>(std::string(text));
  node->SetCDATA(cdata);
  element.LinkEndChild(node.release());
}

// Links `element` under `parent`; TinyXML deletes a node it refuses, so nothing leaks either way.
TiXmlElement* attach(TiXmlNode* parent, std::unique_ptr<TiXmlElement> element) {
  TiXmlNode* linked = parent->LinkEndChild(element.release());
  return linked ? linked->ToElement() : nullptr;
}

// The longest UTF-8 sequence a lead byte can announce.
constexpr std::size_t kLongestSequence = 4;

}  // namespace

void ParseXmlText(TiXmlDocument& document, std::string_view text, TiXmlEncoding encoding) {
  std::string padded(text.substr(0, text.find('\0')));
  padded.append(kLongestSequence, '\0');
  document.Parse(padded.c_str(), nullptr, encoding);
}

TiXmlElement* FindChildElementByName(TiXmlNode* parent, const char* name) {
  return findChild<TiXmlElement>(parent, name);
}

const TiXmlElement* FindChildElementByName(const TiXmlNode* parent, const char* name) {
  return findChild<const TiXmlElement>(parent, name);
}

bool GetChildElementText(const TiXmlNode* parent, const char* name, std::string& out) {
  out.clear();
  const TiXmlElement* element = FindChildElementByName(parent, name);
  if (!element) return false;
  const TiXmlNode* first = element->FirstChild();
  if (first && first->ToText()) out = first->Value();
  return true;
}

bool GetChildElementAttribute(const TiXmlNode* parent, const char* name, const char* attribute,
                              std::optional<std::string>& out) {
  out.reset();
  const TiXmlElement* element = FindChildElementByName(parent, name);
  if (!element) return false;
  if (const char* value = attribute ? element->Attribute(attribute) : nullptr) out = value;
  return true;
}

bool AddEmptyChildElement(TiXmlNode* parent, const char* name, const char* id) {
  if (!parent || isEmpty(name)) return false;
  auto element = newElement(name, id);
  appendText(*element, "", false);
  return attach(parent, std::move(element)) != nullptr;
}

bool AddChildElement(TiXmlNode* parent, const char* name, const char* id, const char* text) {
  if (!parent || isEmpty(name) || isEmpty(text)) return false;
  auto element = newElement(name, id);
  appendText(*element, text, false);
  return attach(parent, std::move(element)) != nullptr;
}

bool AddCDataChildElement(TiXmlNode* parent, const char* name, const char*, const char* text) {
  if (!parent || isEmpty(name) || isEmpty(text)) return false;
  auto element = newElement(name, nullptr);
  appendText(*element, text, std::string_view(text).find("]]>") == std::string_view::npos);
  return attach(parent, std::move(element)) != nullptr;
}

bool IsXmlDocumentText(std::string_view text) {
  while (!text.empty()) {
    char32_t code = 0;
    std::size_t length = platform::decodeUtf8(text, code);
    bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (length == 0 || control || code == 0xFFFE || code == 0xFFFF) return false;
    text.remove_prefix(length);
  }
  return true;
}

TiXmlElement* AddTextChildElement(TiXmlNode* parent, const char* name, const char* text) {
  if (!parent || isEmpty(name) || !text) return nullptr;
  auto element = newElement(name, nullptr);
  appendText(*element, text, false);
  return attach(parent, std::move(element));
}
