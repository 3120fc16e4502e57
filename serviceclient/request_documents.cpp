#include "serviceclient/request_documents.h"

#include "runtime/xml_helpers.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace {

using Attribute = std::pair<const char*, const char*>;  // name, text (may be NULL)

// Thrown by the helpers when TinyXML refuses a node; the builder then answers "".
struct NotBuilt : std::runtime_error {
  NotBuilt() : std::runtime_error("the request document could not be built") {}
};

bool isEmpty(const char* text) { return !text || !*text; }

// An element holding `text`, with `attributes` in their order.
TiXmlElement& addTextElement(TiXmlNode& parent, const char* name, const char* text,
                             std::initializer_list<Attribute> attributes) {
  TiXmlElement* element = AddTextChildElement(&parent, name, text);
  if (!element) throw NotBuilt();
  for (const auto& [attribute, value] : attributes) element->SetAttribute(attribute, value ? value : "");
  return *element;
}

// An element holding an empty text, with `attributes` in their order.
TiXmlElement& addElement(TiXmlNode& parent, const char* name, std::initializer_list<Attribute> attributes = {}) {
  return addTextElement(parent, name, "", attributes);
}

// An element holding `text`, left out when the text is NULL or empty.
void addTextUnlessEmpty(TiXmlNode& parent, const char* name, const char* text) {
  if (!isEmpty(text) && !AddChildElement(&parent, name, nullptr, text)) throw NotBuilt();
}

void addComponent(TiXmlNode& parent, const char* name, const ComponentInfo& component) {
  addElement(parent, name, {{"id", component.id}, {"version", component.version}, {"signed", component.isSigned ? "1" : "0"}});
}

void addOs(TiXmlNode& parent, const OsInfo& os) {
  addElement(parent, "os", {{"id", os.id}, {"version", os.version}, {"locale", os.locale}});
}

// Runs `fill` on a new document with the declaration and the root `rootName`, and prints it.
template <typename Fill>
std::string printDocument(const char* rootName, Fill fill) {
  try {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", "yes"));
    fill(*document.LinkEndChild(new TiXmlElement(rootName)));
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    return printer.CStr();
  } catch (const NotBuilt&) {
    return "";
  }
}

void addLeid(TiXmlNode& root, const LeidEvents& leid) {
  TiXmlElement& element = addElement(root, "leid", {{"name", leid.name}});
  if (!leid.events) return;
  for (const InAppEvent* const* event = leid.events; *event; ++event) {
    if ((*event)->key) addTextElement(element, "EventKey", (*event)->key, {{"name", (*event)->name}, {"type", (*event)->type}});
  }
}

void addLaunchEvents(TiXmlNode& root, const LaunchEventInfo* const* events) {
  TiXmlElement& data = addElement(root, "ProductLaunchEventData");
  for (; *events; ++events)
    addElement(data, "LaunchEvent",
               {{"product", (*events)->product}, {"timestamp", (*events)->timestamp}, {"timeZone", (*events)->timeZone}});
}

void addInstallStatusEvents(TiXmlNode& root, const InstallStatusInfo* const* events) {
  TiXmlElement& data = addElement(root, "InstallationStatusEventData");
  for (; *events; ++events) {
    const InstallStatusInfo& info = **events;
    TiXmlElement& event = addElement(data, "InstallationStatusEvent");
    addTextUnlessEmpty(event, "zskversion", info.zskVersion);
    addTextUnlessEmpty(event, "installer", info.installer);
    addTextUnlessEmpty(event, "event", info.event);
    addTextUnlessEmpty(event, "status", info.status);
    addTextUnlessEmpty(event, "cause", info.cause);
    addTextUnlessEmpty(event, "source", info.source);
    addTextUnlessEmpty(event, "systemErrorCode", info.systemErrorCode);
  }
}

}  // namespace

std::string buildClientAppRequestXML(const ClientAppRequest& request) {
  return printDocument("request", [&](TiXmlNode& root) {
    addTextUnlessEmpty(root, "machineId", request.machineId);
    addComponent(root, "client", *request.client);
    addComponent(root, "agent", *request.agent);
    addComponent(root, "host", *request.host);
    addOs(root, *request.os);
    addTextUnlessEmpty(root, "cefversion", request.cefVersion);
    addComponent(root, "zsw", *request.zsw);
  });
}

std::string buildInAppEventsXML(const InAppEventsRequest& request) {
  return printDocument("InAppEventsData", [&](TiXmlNode& root) {
    addTextUnlessEmpty(root, "machineId", request.machineId);
    if (!request.leids) return;
    for (const LeidEvents* const* leid = request.leids; *leid; ++leid) addLeid(root, **leid);
  });
}

std::string buildMachineEventsXML(const MachineEventsRequest& request) {
  return printDocument("MachineEventsData", [&](TiXmlNode& root) {
    addTextUnlessEmpty(root, "machineId", request.machineId);
    addOs(root, *request.os);
    if (request.launchEvents) addLaunchEvents(root, request.launchEvents);
    if (request.installStatusEvents) addInstallStatusEvents(root, request.installStatusEvents);
  });
}

std::string buildClientConfigurationXML(const ClientConfigurationRequest& request) {
  return printDocument("request", [&](TiXmlNode& root) {
    addTextUnlessEmpty(root, "machineId", request.machineId);
    addElement(root, "query", {{"type", request.queryType}});
  });
}
