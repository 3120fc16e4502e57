// The frame every response parse engine shares: the input check, the TinyXML parse and the root check.
// The engines (response_parse_engines.h) differ only in their root name and the values they pick out.
#pragma once

#include "serviceclient/response_records.h"

#include <tinyxml.h>

#include <string>

// Results of parse and createResponseParseEngine.
inline constexpr int kParseDone = 0;
inline constexpr int kParseNoData = 3;         // an empty text, or no record of the engine's kind
inline constexpr int kParseUnknownEngine = 5;  // createResponseParseEngine only
inline constexpr int kParseInvalidXml = 7;     // not XML, no root, or another root

class ResponseParseEngine {
 public:
  virtual ~ResponseParseEngine() = default;
  virtual int parse(const std::string& text, ResponseRecord* record) = 0;

 protected:
  // Checks `text` and the record (`hasRecord`), parses the text and checks that the root's name
  // begins with `rootName`; then `pick(root)` reads the values and 0 is answered.
  template <typename Pick>
  static int parseDocument(const std::string& text, bool hasRecord, const char* rootName, Pick pick) {
    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
    int result = openDocument(text, hasRecord, rootName, document, root);
    if (result == kParseDone) pick(*root);
    return result;
  }

 private:
  static int openDocument(const std::string& text, bool hasRecord, const char* rootName, TiXmlDocument& document,
                          const TiXmlElement*& root);
};

// Assigns the text of `parent`'s child `name` (prefix match) to `out` when the child exists.
void pickChildText(const TiXmlElement& parent, const char* name, std::string& out);

// Assigns the attribute `attribute` of `parent`'s child `name` (prefix match) to `out` when both exist.
void pickChildAttribute(const TiXmlElement& parent, const char* name, const char* attribute, std::string& out);
