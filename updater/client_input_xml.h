// The client's input XML: who invoked the client and for which applications.
#pragma once

#include "platform/files/file_access.h"
#include "updater/callback_data.h"

#include "zarvojq/updater.h"

#include <optional>
#include <string>

class TiXmlElement;
struct _PLXLoggingService;

class ZarvoJQUpdaterXMLWrapper {
 public:
  // The writer's own logging reference (null: the default service).
  static void setLoggingService(_PLXLoggingService* service);

  // Writes the document for `request` to a new file in the temp folder and, when `writePublic` is set,
  // to a second one in the public folder. When `reader`, the account of the program that is to read
  // the files, is another account than the caller's, the first file goes to that account's input
  // folder in place of the caller's temp folder. A path stays empty when its file was not written.
  static void getXMLPath(const InvocationRequest* request, std::string& temporaryPath, std::string& publicPath,
                         bool writePublic, const std::optional<platform::AccountIds>& reader = std::nullopt);

  // The document as printed text; empty when it could not be built, also when a text of a written
  // record is no valid UTF-8 or holds control characters (the document would not be well-formed).
  static void createXML(const InvocationRequest& request, const CallbackData& data, std::string& text);
  static void addGenericDetails(int type, const CallbackData* data, TiXmlElement* root);
  static void addAppDetails(InvocationAppRecord* const* applications, int type, TiXmlElement* root);

  static void storeXMLInTempFolder(const std::string& text, std::string& path);
  static void storeXMLInDataFolder(const std::string& text, std::string& path);
  // The file `reader` alone may read, in its input folder (root only).
  static void storeXMLForAccount(const std::string& text, const platform::AccountIds& reader, std::string& path);
};
