// Request records for the session tests, and the documents they must give (built with TinyXML).
#pragma once

#include "tests/serviceclient/xml_tree.h"
#include "zarvojq/tyx.h"

#include <string>

namespace zjqtest {

inline void addComponent(ExpectedDocument& document, const char* name, const ComponentInfo& component) {
  document.add(nullptr, name,
               {{"id", component.id}, {"version", component.version}, {"signed", component.isSigned ? "1" : "0"}});
}

// A complete check-for-update request. Not copyable: the request points into it.
struct SampleUpdateRequest {
  SampleUpdateRequest() = default;
  SampleUpdateRequest(const SampleUpdateRequest&) = delete;
  SampleUpdateRequest& operator=(const SampleUpdateRequest&) = delete;

  ComponentInfo client{"ZarvoJQClient", "6.4.0.40", 1};
  ComponentInfo agent{"ZARVO_JQ_UPDATER", "6.4.0.40", 1};
  ComponentInfo host{"ZSKHost", "2.1", 0};
  OsInfo os{"Linux", "6.1.0", "en-US"};
  ComponentInfo zsw{"ZSWService", "5.0.0.1", 7};
  ClientAppRequest request{"machine-7", &client, &agent, &host, &os, "119.0.6045", &zsw};

  // The document the request gives, built from the fields.
  std::string expectedDocument() const {
    ExpectedDocument document("request");
    if (request.machineId && *request.machineId) document.add(nullptr, "machineId", {}, request.machineId);
    addComponent(document, "client", client);
    addComponent(document, "agent", agent);
    addComponent(document, "host", host);
    document.add(nullptr, "os", {{"id", os.id}, {"version", os.version}, {"locale", os.locale}});
    if (request.cefVersion && *request.cefVersion) document.add(nullptr, "cefversion", {}, request.cefVersion);
    addComponent(document, "zsw", zsw);
    return document.printed();
  }
};

}  // namespace zjqtest
