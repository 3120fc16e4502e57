#include "serviceclient/dispatch_table_load.h"

#include "runtime/vosk_files.h"
#include "runtime/xml_helpers.h"
#include "serviceclient/base64.h"
#include "serviceclient/dispatch_log.h"
#include "serviceclient/dispatch_signature.h"
#include "serviceclient/dotted_version.h"

#include <tinyxml.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kFileName = "dispatchtable.xml";
constexpr const char* kNewestTableVersion = "1.0";
constexpr std::string_view kTableOpen = "<DispatchTable";
constexpr std::string_view kTableClose = "</DispatchTable>";

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

int readDispatchTableFile(const std::optional<std::string>& folder, std::string& out) {
  if (!folder) {
    dispatchLogError("Failed to get the local dispatch table path.");
    return kDispatchNoFolder;
  }
  if (folder->empty()) {
    dispatchLogError("Empty dispatch table path received.");
    return kDispatchEmptyFolder;
  }
  std::string path = *folder + "/" + kFileName;
  dispatchLogInfo("Dispatch table loaded from path: %s", path.c_str());
  if (vosk::readFileContents(out, path) <= 0) {
    dispatchLogError("Failed to read the dispatch table file contents.");
    return kDispatchUnreadable;
  }
  return kDispatchLoaded;
}

// The "version" attribute of `element` (null: no such element), which must be there and not empty.
const char* requiredVersion(const TiXmlElement* element, const char* tag) {
  const char* version = element ? element->Attribute("version") : nullptr;
  if (!version) {
    dispatchLogError("Failed to get version attribute for the %s tag.", tag);
    return nullptr;
  }
  if (!*version) {
    dispatchLogError("Got empty version attribute for the %s tag.", tag);
    return nullptr;
  }
  return version;
}

int checkTableVersion(const TiXmlElement* table) {
  const char* version = requiredVersion(table, "DispatchTable");
  if (!version) return kDispatchMalformed;
  if (compareDottedVersions(kNewestTableVersion, version) < 0) {
    dispatchLogError("This version of TYX client can't handle dispatch table with version-%s.", version);
    return kDispatchMalformed;
  }
  return kDispatchLoaded;
}

int readSignature(const TiXmlElement* root, std::vector<std::uint8_t>& signature) {
  std::string text;
  if (!GetChildElementText(root, "DTSignature", text)) {
    dispatchLogError("Failed to get dispatch table signature.");
    return kDispatchMalformed;
  }
  if (text.empty()) {
    dispatchLogError("Got empty dispatch table signature.");
    return kDispatchMalformed;
  }
  if (base64Decode(text.c_str(), text.size(), signature) == 0) {
    dispatchLogError("Failed to base64 decode the signature present in dispatch table.");
    return kDispatchMalformed;
  }
  return kDispatchLoaded;
}

// The root, the "DispatchTable" version, the root's version and the signature of the parsed file.
int checkDocument(const TiXmlDocument& document, const TiXmlElement*& table, std::vector<std::uint8_t>& signature) {
  if (document.Error()) {
    dispatchLogError("Invalid dispatchTableDoc xml-%s.", document.ErrorDesc());
    return kDispatchMalformed;
  }
  const TiXmlElement* root = document.RootElement();
  if (!root) {
    dispatchLogError("Invalid dispatchTableDoc xml-NULL ROOT.");
    return kDispatchMalformed;
  }
  if (!startsWith(root->Value(), "DispatchInfo")) {
    dispatchLogError("Invalid dispatchTableDoc xml-root is [%s].", root->Value());
    return kDispatchMalformed;
  }
  table = FindChildElementByName(root, "DispatchTable");
  if (int result = checkTableVersion(table)) return result;
  if (!requiredVersion(root, "DispatchInfo")) return kDispatchMalformed;
  return readSignature(root, signature);
}

// The bytes from the first "<DispatchTable" to the first "</DispatchTable>" after it.
int findSignedRange(std::string_view text, std::string_view& range) {
  std::size_t start = text.find(kTableOpen);
  std::size_t end = start == std::string_view::npos ? start : text.find(kTableClose, start);
  if (end == std::string_view::npos) {
    dispatchLogError("Couldnot find proper formated DispatchTable tag.");
    return kDispatchMalformed;
  }
  range = text.substr(start, end + kTableClose.size() - start);
  return kDispatchLoaded;
}

int verifySignedRange(std::string_view range, const std::vector<std::uint8_t>& signature) {
  Sha256 digest{};
  if (sha256Digest(range.data(), range.size(), digest) != 0) {
    dispatchLogError("Failed to generate Message Digest of the dispatch table.");
    return kDigestFailed;
  }
  int result = verifyDispatchTableSignature(signature, digest);
  if (result != kSignatureValid) dispatchLogError("Failed to verify dispatch table file signature.");
  return result;
}

std::string printed(const TiXmlElement& element) {
  TiXmlPrinter printer;
  element.Accept(&printer);
  return printer.CStr();
}

// The signed bytes parsed on their own: their root is the table that is used, and it must be the
// document's own table, so that nothing outside the signed bytes (a comment, a second table) counts.
int parseSignedTable(std::string_view range, const TiXmlElement& documentTable, TiXmlDocument& signedDocument) {
  ParseXmlText(signedDocument, range);
  const TiXmlElement* table = signedDocument.RootElement();
  if (signedDocument.Error() || !table || !startsWith(table->Value(), "DispatchTable")) {
    dispatchLogError("Dispatch table element is NULL.");
    return kDispatchBadTable;
  }
  if (printed(*table) != printed(documentTable)) {
    dispatchLogError("Dispatch table element is not the signed one.");
    return kDispatchBadTable;
  }
  return kDispatchLoaded;
}

int parseDispatchEndpoints(EndpointMap& map, const TiXmlElement& table) {
  for (const TiXmlElement* endpoint = table.FirstChildElement(); endpoint; endpoint = endpoint->NextSiblingElement()) {
    const char* url = endpoint->GetText();
    if (!url || !*url) {
      dispatchLogInfo("Dispatch table- Got empty string end point node name or value.");
      return kDispatchMalformed;
    }
    map[endpoint->Value()] = url;
  }
  return kDispatchLoaded;
}

int loadTables(const TiXmlElement& dispatchTable, DispatchTables& tables) {
  for (const TiXmlElement* table = dispatchTable.FirstChildElement("Table"); table;
       table = table->NextSiblingElement("Table")) {
    const char* scope = table->Attribute("scope");
    if (!scope || !*scope) {
      dispatchLogError("Dispatch table scope is empty or null.");
      return kDispatchBadTable;
    }
    int result = kDispatchLoaded;
    if (startsWith(scope, "PR"))
      result = parseDispatchEndpoints(tables.pr, *table);
    else if (startsWith(scope, "GM"))
      result = parseDispatchEndpoints(tables.gm, *table);
    else
      dispatchLogDebug("Unrecognized dispatch table scope -[%s]", scope);
    if (result != kDispatchLoaded) return result;
  }
  return kDispatchLoaded;
}

int loadSteps(const std::optional<std::string>& folder, DispatchTables& tables) {
  std::string contents;
  if (int result = readDispatchTableFile(folder, contents)) return result;
  std::string_view text(contents.c_str());  // the text ends at its first NUL, as the parser reads it
  TiXmlDocument document;
  ParseXmlText(document, text);
  const TiXmlElement* documentTable = nullptr;
  std::vector<std::uint8_t> signature;
  if (int result = checkDocument(document, documentTable, signature)) return result;
  std::string_view range;
  if (int result = findSignedRange(text, range)) return result;
  if (int result = verifySignedRange(range, signature)) return result;
  TiXmlDocument signedDocument;
  if (int result = parseSignedTable(range, *documentTable, signedDocument)) return result;
  return loadTables(*signedDocument.RootElement(), tables);
}

}  // namespace

int loadDispatchTable(const std::optional<std::string>& folder, DispatchTables& tables) {
  int result = loadSteps(folder, tables);
  dispatchLogInfo("(re)load Local Dispatch Table status-[%d].", result);
  return result;
}
