#include "serviceclient/response_parse_engine.h"

#include "runtime/xml_helpers.h"
#include "serviceclient/tyx_log.h"

#include <cstring>
#include <optional>

int ResponseParseEngine::openDocument(const std::string& text, bool hasRecord, const char* rootName,
                                      TiXmlDocument& document, const TiXmlElement*& root) {
  if (text.empty() || !hasRecord) {
    tyxLog(kTyxLogError, "No data for processing");
    return kParseNoData;
  }
  ParseXmlText(document, text, TIXML_DEFAULT_ENCODING);
  if (document.Error()) {
    tyxLog(kTyxLogError, "Invalid response xml.");
    return kParseInvalidXml;
  }
  root = document.FirstChildElement();
  if (!root || !*root->Value()) {
    tyxLog(kTyxLogError, "Failed to get the root node.");
    return kParseInvalidXml;
  }
  if (std::strncmp(root->Value(), rootName, std::strlen(rootName)) != 0) {
    tyxLog(kTyxLogError, "Invalid response xml.");
    return kParseInvalidXml;
  }
  return kParseDone;
}

void pickChildText(const TiXmlElement& parent, const char* name, std::string& out) {
  std::string text;
  if (GetChildElementText(&parent, name, text)) out = std::move(text);
}

void pickChildAttribute(const TiXmlElement& parent, const char* name, const char* attribute, std::string& out) {
  std::optional<std::string> value;
  GetChildElementAttribute(&parent, name, attribute, value);
  if (value) out = std::move(*value);
}
