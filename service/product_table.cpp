#include "service/product_table.h"

#include "platform/base/win_error.h"
#include "runtime/plx_log.h"
#include "runtime/xml_helpers.h"
#include "service/product_info_resource.h"
#include "service/service_log.h"

#include <tinyxml.h>

namespace {

std::string attributeText(const TiXmlElement& row, const char* name) {
  const char* value = row.Attribute(name);
  return value ? value : "";
}

// The value of the row's first child node (normally its text); empty without one.
std::string rowText(const TiXmlElement& row) {
  const TiXmlNode* first = row.FirstChild();
  return first ? first->ValueStr() : std::string();
}

void readRows(const TiXmlElement& root, ProductInfoTable& table, ProductExeList* exeList) {
  for (const TiXmlElement* row = root.FirstChildElement("leid"); row; row = row->NextSiblingElement()) {
    ProductKey key {attributeText(*row, "exe"), attributeText(*row, "version")};
    std::string zarvoCode = attributeText(*row, "zarvoCode");
    if (exeList) exeList->push_back(key.exe);
    std::string leid = rowText(*row);
    if (leid.empty()) continue;
    table.emplace(std::move(key), ProductInfoEntry {std::move(leid), std::move(zarvoCode)});
  }
}

}  // namespace

std::string_view ProductInfoResource() {
  return std::string_view(reinterpret_cast<const char*>(kProductInfoXmlBytes), kProductInfoXmlSize);
}

bool LoadProductInfoFrom(std::string_view resource, ProductInfoTable& table, ProductExeList* exeList,
                         const char* component) {
  if (resource.empty()) {
    platform::setLastError(platform::kErrorResourceNameNotFound);
    plxLog(ServiceLogger, component, kPlxLogDebug, 0,
           "Failed to fetch the XML content from ProductInfo.xml resource : %d",
           static_cast<int>(platform::lastError()));
    return false;
  }
  TiXmlDocument document;
  ParseXmlText(document, resource);
  const TiXmlElement* root = document.FirstChildElement();
  if (!root) {
    plxLog(ServiceLogger, component, kPlxLogDebug, 0, "Failed to parse the product info XML");
    return true;
  }
  readRows(*root, table, exeList);
  return true;
}

bool LoadProductInfo(ProductInfoTable& table, ProductExeList* exeList, const char* component) {
  return LoadProductInfoFrom(ProductInfoResource(), table, exeList, component);
}
