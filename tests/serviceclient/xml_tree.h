// Documents compared the way TinyXML reads them: the declaration and, element by element, the name,
// the attributes in their order and the texts. Whitespace between elements does not count, and an
// element written as a start and an end tag equals one written as "<x />".
#pragma once

#include <tinyxml.h>

#include <string>
#include <utility>
#include <vector>

namespace zjqtest {

inline std::string describeAttributes(const TiXmlElement& element) {
  std::string text;
  for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next())
    text += std::string(" ") + a->Name() + "=\"" + a->Value() + "\"";
  return text;
}

// "" when the trees are the same; else where they first differ.
inline std::string nodeDifference(const TiXmlNode* actual, const TiXmlNode* expected, const std::string& path) {
  if (!actual || !expected) return path + ": " + (actual ? "an extra node " + std::string(actual->Value()) : "a missing node " + std::string(expected->Value()));
  if (actual->Type() != expected->Type() || std::string(actual->Value()) != expected->Value())
    return path + ": " + actual->Value() + " instead of " + expected->Value();
  if (const TiXmlDeclaration* declaration = actual->ToDeclaration()) {
    const TiXmlDeclaration* other = expected->ToDeclaration();
    if (std::string(declaration->Version()) != other->Version() || std::string(declaration->Encoding()) != other->Encoding() ||
        std::string(declaration->Standalone()) != other->Standalone())
      return path + ": another declaration";
  }
  if (const TiXmlElement* element = actual->ToElement()) {
    std::string have = describeAttributes(*element);
    std::string want = describeAttributes(*expected->ToElement());
    if (have != want) return path + "/" + element->Value() + ": attributes" + have + " instead of" + want;
  }
  const TiXmlNode* a = actual->FirstChild();
  const TiXmlNode* e = expected->FirstChild();
  for (; a || e; a = a ? a->NextSibling() : nullptr, e = e ? e->NextSibling() : nullptr) {
    std::string difference = nodeDifference(a, e, path + "/" + actual->Value());
    if (!difference.empty()) return difference;
  }
  return "";
}

inline std::string treeDifference(const std::string& actual, const std::string& expected) {
  TiXmlDocument have;
  have.Parse(actual.c_str());
  if (have.Error()) return std::string("the document does not parse: ") + have.ErrorDesc();
  TiXmlDocument want;
  want.Parse(expected.c_str());
  if (want.Error()) return std::string("the expected document does not parse: ") + want.ErrorDesc();
  return nodeDifference(&have, &want, "");
}

// Builds an expected document with TinyXML's own nodes and prints it with TinyXML's printer.
class ExpectedDocument {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  explicit ExpectedDocument(const char* rootName) {
    document_.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", "yes"));
    root_ = document_.LinkEndChild(new TiXmlElement(rootName))->ToElement();
  }

  TiXmlElement* root() { return root_; }

  // A child of `parent` (the root when null) with `attributes` and, when given, `text`.
  TiXmlElement* add(TiXmlElement* parent, const char* name, const Attributes& attributes = {},
                    const char* text = nullptr) {
    auto* element = new TiXmlElement(name);
    for (const auto& [attribute, value] : attributes) element->SetAttribute(attribute.c_str(), value.c_str());
    if (text) element->LinkEndChild(new TiXmlText(text));
    return (parent ? parent : root_)->LinkEndChild(element)->ToElement();
  }

  std::string printed() const {
    TiXmlPrinter printer;
    document_.Accept(&printer);
    return printer.CStr();
  }

 private:
  TiXmlDocument document_;
  TiXmlElement* root_;
};

}  // namespace zjqtest
