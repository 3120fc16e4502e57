// The client's input XML: who invoked the client and for which applications.
#pragma once

#include "updater/callback_data.h"

#include "zarvojq/updater.h"

#include <string>

class TiXmlElement;
struct _PLXLoggingService;

class ZarvoJQUpdaterXMLWrapper {
 public:
  // The writer's own logging reference (null: the default service).
  static void setLoggingService(_PLXLoggingService* service);

  // Writes the document for `request` to a new file in the temp folder and, when `writePublic` is set,
  // to a second one in the public folder. A path stays empty when its file was not written.
  static void getXMLPath(const InvocationRequest* request, std::string& temporaryPath, std::string& publicPath,
                         bool writePublic);

  // The document as printed text; empty when it could not be built.
  static void createXML(const InvocationRequest& request, const CallbackData& data, std::string& text);
  static void addGenericDetails(int type, const CallbackData* data, TiXmlElement* root);
  static void addAppDetails(InvocationAppRecord* const* applications, int type, TiXmlElement* root);

  static void storeXMLInTempFolder(const std::string& text, std::string& path);
  static void storeXMLInDataFolder(const std::string& text, std::string& path);
};
