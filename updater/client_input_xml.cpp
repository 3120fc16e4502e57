#include "updater/client_input_xml.h"

#include "platform/files/file_access.h"
#include "platform/files/folders.h"
#include "platform/files/settings.h"
#include "runtime/file_version.h"
#include "runtime/logging_reference.h"
#include "runtime/plx_log.h"
#include "runtime/vosk_files.h"
#include "runtime/xml_helpers.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kComponent = "ZarvoJQUpdaterXMLWrapper";
constexpr const char* kFileTemplate = "zarvojq_XXXXXX";
constexpr int kTypeOverrideForParvel = 1;
constexpr int kTypeVersionFromExecutable = 3;
constexpr std::size_t kMaxApplications = 65535;

LoggingReference gLogging;

#define XML_LOG(level, ...) gLogging.log(kComponent, level, __VA_ARGS__)

const char* textOrEmpty(const char* text) { return text ? text : ""; }

// Joins a folder and a file name with one "/" ("/" itself ends in one already).
std::string pathIn(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The product library that completes "AppPLXLibPath" when a record names none.
std::string productLibraryFileName() { return platform::settingText("updater.productLibraryFile", "libPLX.so"); }

void addApplication(TiXmlElement* parent, const InvocationAppRecord& record, int type) {
  auto* application = new TiXmlElement("Application");
  parent->LinkEndChild(application);
  AddChildElement(application, "leid", "", record.leid);

  std::string version = textOrEmpty(record.version);
  if (type == kTypeVersionFromExecutable) GetFileVersionString(textOrEmpty(record.executablePath), version);
  AddChildElement(application, "Version", "", version.c_str());
  AddChildElement(application, "ZarvoCode", "", textOrEmpty(record.productCode));
  AddCDataChildElement(application, "AppExecutablePath", "", textOrEmpty(record.executablePath));
  AddChildElement(application, "AppLaunchLocale", "", textOrEmpty(record.launchLocale));
  XML_LOG(4, "App executable path %s ", textOrEmpty(record.executablePath));
  XML_LOG(4, "App Zarvo code %s", textOrEmpty(record.productCode));

  if (record.libraryPath && *record.libraryPath) {
    AddCDataChildElement(application, "AppPLXLibPath", "", record.libraryPath);
    return;
  }
  std::string derived = pathIn(vosk::getDirectoryOfPath(textOrEmpty(record.executablePath)), productLibraryFileName());
  AddCDataChildElement(application, "AppPLXLibPath", "", derived.c_str());
  XML_LOG(4, "App PLXLib path %s", derived.c_str());
}

enum class InputCopy { Temporary, Public };

// Writes `text` to a new file from the template in `folder`; the file's name, or "" when nothing was
// written. A short write or a failed close is a failure and the partial file is removed. The public
// copy is for another account to read: a copy that cannot be made readable counts as not written.
std::string writeNewFile(const std::string& folder, const std::string& text, InputCopy copy) {
  auto file = vosk::createTempFile(pathIn(folder, kFileTemplate));
  if (!file) return {};
  bool readable = copy == InputCopy::Temporary || platform::allowReadByAll(file->stream.get());
  std::size_t written = readable ? std::fwrite(text.data(), 1, text.size(), file->stream.get()) : 0;
  int writeError = written == text.size() ? 0 : errno;
  bool closed = std::fclose(file->stream.release()) == 0;
  if (readable && written == text.size() && closed) return file->path;
  if (copy == InputCopy::Temporary) XML_LOG(5, "Error writing XML data in file : %d", writeError ? writeError : errno);
  vosk::deleteFile(file->path);
  return {};
}

}  // namespace

void ZarvoJQUpdaterXMLWrapper::setLoggingService(_PLXLoggingService* service) { gLogging.set(service); }

void ZarvoJQUpdaterXMLWrapper::getXMLPath(const InvocationRequest* request, std::string& temporaryPath,
                                          std::string& publicPath, bool writePublic) {
  temporaryPath.clear();
  publicPath.clear();
  XML_LOG(4, "Get XML path Started");
  std::optional<CallbackData> data = copyCallbackData();
  if (!request || !data) {
    XML_LOG(5, "No input data");
  } else {
    std::string text;
    createXML(*request, *data, text);
    if (text.empty()) {
      XML_LOG(5, "XML creation failed");
    } else {
      storeXMLInTempFolder(text, temporaryPath);
      if (writePublic) storeXMLInDataFolder(text, publicPath);
    }
  }
  XML_LOG(4, "Get XML path Ended");
}

void ZarvoJQUpdaterXMLWrapper::createXML(const InvocationRequest& request, const CallbackData& data,
                                         std::string& text) {
  XML_LOG(4, "Create XML Started");
  text.clear();
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
  auto* root = new TiXmlElement("JQClientApplication");
  document.LinkEndChild(root);
  addGenericDetails(request.type, &data, root);
  if (request.apps) addAppDetails(request.apps, request.type, root);

  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\n");
  document.Accept(&printer);
  text = printer.Str();
  XML_LOG(4, "Create XML Ended");
}

void ZarvoJQUpdaterXMLWrapper::addGenericDetails(int type, const CallbackData* data, TiXmlElement* root) {
  XML_LOG(4, "Adding generic details Started");
  if (!data || !root) {
    XML_LOG(5, "No generic data or parent element");
  } else {
    auto* details = new TiXmlElement("GenericDetails");
    root->LinkEndChild(details);
    std::string updaterVersion(data->updaterVersion, strnlen(data->updaterVersion, sizeof data->updaterVersion));
    AddChildElement(details, "JQUpdaterVersion", "", updaterVersion.c_str());
    AddChildElement(details, "NeedJQUpdateCheck", "", data->valid ? "0" : "1");
    AddChildElement(details, "OverrideBehaviorForParvel", "", type == kTypeOverrideForParvel ? "1" : "0");
    AddChildElement(details, "CallerId", "", std::to_string(type).c_str());
  }
  XML_LOG(4, "Adding generic details Ended");
}

void ZarvoJQUpdaterXMLWrapper::addAppDetails(InvocationAppRecord* const* applications, int type,
                                             TiXmlElement* root) {
  XML_LOG(4, "Adding app details Started");
  if (!applications || !root) {
    XML_LOG(5, "No app data or parent element");
  } else {
    auto* details = new TiXmlElement("AppSpecificDetails");
    root->LinkEndChild(details);
    for (std::size_t index = 0; index < kMaxApplications && applications[index]; ++index) {
      const InvocationAppRecord& record = *applications[index];
      if (!record.leid) continue;
      if (!*record.leid) {
        XML_LOG(4, "Not adding leid %s for client workflow", record.leid);
        continue;
      }
      addApplication(details, record, type);
    }
  }
  XML_LOG(4, "Adding app details Ended");
}

void ZarvoJQUpdaterXMLWrapper::storeXMLInTempFolder(const std::string& text, std::string& path) {
  XML_LOG(4, "Storing XML Started");
  if (text.empty()) {
    XML_LOG(5, "No data to write");
  } else if (auto folder = vosk::getTempDirectory(); !folder) {
    XML_LOG(5, "Couldn't retrieve path to temp");
  } else {
    path = writeNewFile(*folder, text, InputCopy::Temporary);
  }
  XML_LOG(4, "Storing XML Ended");
}

void ZarvoJQUpdaterXMLWrapper::storeXMLInDataFolder(const std::string& text, std::string& path) {
  XML_LOG(4, "Storing XML Started");
  if (text.empty()) {
    XML_LOG(5, "No data to write");
    XML_LOG(4, "Storing XML Ended");
    return;
  }
  std::string documents = platform::folderPath(platform::Folder::PublicDocuments);
  if (!platform::makeFolders(documents, 0755)) {
    XML_LOG(5, "Could not retreive path to directory");
    XML_LOG(4, "Storing XML Ended");
    return;
  }
  // Every account writes its input files here, as in a shared documents folder; the sticky bit keeps
  // each account's files its own.
  std::string folder = documents + "/ZarvoJQ";
  if (!platform::makeSharedFolder(folder)) {
    XML_LOG(5, "Could not retreive path to folder");
    return;
  }
  path = writeNewFile(folder, text, InputCopy::Public);
  XML_LOG(4, "Storing XML Ended");
}
