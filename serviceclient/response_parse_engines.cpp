#include "serviceclient/response_parse_engines.h"

#include "runtime/xml_helpers.h"

#include <memory>

namespace CFUResponseParseEngineNS {

int CFUResponseParseEngine::parse(const std::string& text, ResponseRecord* record) {
  auto* answer = dynamic_cast<CFUResponseRecord*>(record);
  return parseDocument(text, answer != nullptr, "response", [&](const TiXmlElement& root) {
    pickChildAttribute(root, "update", "version", answer->version);
    pickChildAttribute(root, "update", "location", answer->location);
    pickChildAttribute(root, "update", "checksum", answer->checksum);
    pickChildAttribute(root, "update", "service_update", answer->serviceUpdate);
    pickChildText(root, "wait", answer->wait);
    pickChildText(root, "checksum", answer->checksumElement);
  });
}

}  // namespace CFUResponseParseEngineNS

namespace DispatchServiceResponseParseEngineNS {

int DispatchServiceResponseParseEngine::parse(const std::string& text, ResponseRecord* record) {
  auto* answer = dynamic_cast<DispatchServiceResponseRecord*>(record);
  return parseDocument(text, answer != nullptr, "response",
                       [&](const TiXmlElement& root) { pickChildText(root, "location", answer->location); });
}

}  // namespace DispatchServiceResponseParseEngineNS

namespace MEResponseParseEngineNS {

int MEResponseParseEngine::parse(const std::string& text, ResponseRecord* record) {
  auto* answer = dynamic_cast<MEResponseRecord*>(record);
  return parseDocument(text, answer != nullptr, "MachineEventsResponse", [&](const TiXmlElement& root) {
    pickChildText(root, "wait", answer->wait);
    pickChildAttribute(root, "ProductLaunchEventResponse", "success", answer->productLaunchSuccess);
    pickChildAttribute(root, "InstallationStatusEventResponse", "success", answer->installStatusSuccess);
  });
}

}  // namespace MEResponseParseEngineNS

namespace CCResponseParseEngineNS {
namespace {

void pickAttribute(const TiXmlElement& element, const char* name, std::string& out) {
  if (const char* value = element.Attribute(name)) out = value;
}

void pickApps(const TiXmlElement& root, std::vector<AppIdEntry>& apps) {
  const TiXmlElement* list = FindChildElementByName(&root, "kdrApps");
  if (!list) return;
  AppIdEntry working;
  for (const TiXmlElement* app = list->FirstChildElement("kdrApp"); app; app = app->NextSiblingElement("kdrApp")) {
    pickAttribute(*app, "sapCode", working.sapCode);
    pickAttribute(*app, "appId", working.appId);
    pickAttribute(*app, "initVersion", working.initVersion);
    apps.push_back(working);
  }
}

}  // namespace

int CCResponseParseEngine::parse(const std::string& text, ResponseRecord* record) {
  auto* answer = dynamic_cast<CCResponseRecord*>(record);
  return parseDocument(text, answer != nullptr, "response", [&](const TiXmlElement& root) {
    pickApps(root, answer->apps);
    pickChildText(root, "wait", answer->wait);
  });
}

}  // namespace CCResponseParseEngineNS

namespace {

std::unique_ptr<ResponseParseEngine> engineOfType(int type) {
  switch (type) {
    case kCFUEngine:
      return std::make_unique<CFUResponseParseEngineNS::CFUResponseParseEngine>();
    case kDispatchServiceEngine:
      return std::make_unique<DispatchServiceResponseParseEngineNS::DispatchServiceResponseParseEngine>();
    case kMEEngine:
      return std::make_unique<MEResponseParseEngineNS::MEResponseParseEngine>();
    case kCCEngine:
      return std::make_unique<CCResponseParseEngineNS::CCResponseParseEngine>();
    default:
      return nullptr;
  }
}

}  // namespace

int createResponseParseEngine(int type, ResponseRecord* record, const std::string& text) {
  std::unique_ptr<ResponseParseEngine> engine = engineOfType(type);
  return engine ? engine->parse(text, record) : kParseUnknownEngine;
}
