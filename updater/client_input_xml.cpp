#include "updater/client_input_xml.h"

#include "platform/files/file_access.h"
#include "platform/files/folders.h"
#include "platform/files/owned_file.h"
#include "platform/files/settings.h"
#include "platform/files/unique_file.h"
#include "platform/base/win_error.h"
#include "runtime/file_version.h"
#include "runtime/logging_reference.h"
#include "runtime/plx_log.h"
#include "runtime/vosk_files.h"
#include "runtime/xml_helpers.h"
#include "updater/input_folders.h"

#include <tinyxml.h>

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
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The product library that completes "AppPLXLibPath" when a record names none.
std::string productLibraryFileName() { return platform::settingText("updater.productLibraryFile", "libPLX.so"); }

// Calls `visit` for each record of the array, in order, up to the null entry (at most 65,535).
template <class Visit>
void forEachRecord(InvocationAppRecord* const* applications, Visit visit) {
  for (std::size_t index = 0; index < kMaxApplications && applications[index]; ++index) visit(*applications[index]);
}

bool isWritten(const InvocationAppRecord& record) { return record.leid && *record.leid; }

// Every text a written record puts into the document can stand in it as it is.
bool textsFitDocument(const InvocationRequest& request) {
  bool fit = true;
  if (request.apps) {
    forEachRecord(request.apps, [&](const InvocationAppRecord& record) {
      if (!isWritten(record)) return;
      for (const char* text : {record.leid, record.version, record.productCode, record.libraryPath,
                               record.executablePath, record.launchLocale})
        if (text && !IsXmlDocumentText(text)) fit = false;
    });
  }
  return fit;
}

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

// Who may read an input file besides its writer.
struct Readers {
  bool everyone = false;                         // the public copy
  std::optional<platform::AccountIds> account;  // the copy for one other account
};

bool grantReaders(int fd, const Readers& readers) {
  if (readers.everyone) return platform::allowReadByAll(fd);
  if (readers.account) return platform::giveToAccount(fd, *readers.account);
  return true;
}

// Writes `text` to a new file from the template in `folder`, which is open, so the file lands there
// whatever happens to its path. The file's path, or "" when nothing was written: a file that could not
// be written whole, or not be given to its readers, is removed again.
std::string writeNewFile(const platform::OpenFolder& folder, const std::string& text, const Readers& readers) {
  std::optional<platform::NewFile> file = platform::createFileFromTemplate(folder, kFileTemplate);
  if (!file) return {};
  bool written = grantReaders(file->fd.get(), readers) && platform::appendAll(file->fd.get(), text);
  platform::Win32Error error = platform::lastError();
  if (file->fd.close() && written) return file->path;
  if (!readers.everyone) XML_LOG(5, "Error writing XML data in file : %d", static_cast<int>(error));
  platform::removeNewFile(folder, *file);
  return {};
}

// The temp folder as it is now, open: checked again through descriptors from "/".
std::optional<platform::OpenFolder> openTempFolder() {
  std::optional<std::string> path = vosk::getTempDirectory();
  return path ? platform::walkToFolder(*path, {}) : std::nullopt;
}

}  // namespace

void ZarvoJQUpdaterXMLWrapper::setLoggingService(_PLXLoggingService* service) { gLogging.set(service); }

void ZarvoJQUpdaterXMLWrapper::getXMLPath(const InvocationRequest* request, std::string& temporaryPath,
                                          std::string& publicPath, bool writePublic,
                                          const std::optional<platform::AccountIds>& reader) {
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
      if (reader && !platform::isCallerAccount(*reader)) storeXMLForAccount(text, *reader, temporaryPath);
      else storeXMLInTempFolder(text, temporaryPath);
      if (writePublic) storeXMLInDataFolder(text, publicPath);
    }
  }
  XML_LOG(4, "Get XML path Ended");
}

void ZarvoJQUpdaterXMLWrapper::createXML(const InvocationRequest& request, const CallbackData& data,
                                         std::string& text) {
  XML_LOG(4, "Create XML Started");
  text.clear();
  if (!textsFitDocument(request)) {
    XML_LOG(2, "An application text is no valid UTF-8 text or holds control characters");
    XML_LOG(4, "Create XML Ended");
    return;
  }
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
    forEachRecord(applications, [&](const InvocationAppRecord& record) {
      if (isWritten(record)) addApplication(details, record, type);
      else if (record.leid) XML_LOG(4, "Not adding leid %s for client workflow", record.leid);
    });
  }
  XML_LOG(4, "Adding app details Ended");
}

void ZarvoJQUpdaterXMLWrapper::storeXMLInTempFolder(const std::string& text, std::string& path) {
  XML_LOG(4, "Storing XML Started");
  if (text.empty()) {
    XML_LOG(5, "No data to write");
  } else if (std::optional<platform::OpenFolder> folder = openTempFolder(); !folder) {
    XML_LOG(5, "Couldn't retrieve path to temp");
  } else {
    path = writeNewFile(*folder, text, {});
  }
  XML_LOG(4, "Storing XML Ended");
}

void ZarvoJQUpdaterXMLWrapper::storeXMLForAccount(const std::string& text, const platform::AccountIds& reader,
                                                  std::string& path) {
  XML_LOG(4, "Storing XML Started");
  if (text.empty()) {
    XML_LOG(5, "No data to write");
  } else if (std::optional<platform::OpenFolder> folder = platform::openAccountInputFolder(reader); !folder) {
    XML_LOG(5, "Couldn't retrieve path to temp");
  } else {
    path = writeNewFile(*folder, text, {.account = reader});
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
  std::optional<platform::OpenFolder> folder = platform::openSharedFolder(ZarvoJQInputFolders::publicFolder());
  if (!folder) {
    XML_LOG(5, "Could not retreive path to folder");
    return;
  }
  path = writeNewFile(*folder, text, {.everyone = true, .account = std::nullopt});
  XML_LOG(4, "Storing XML Ended");
}
