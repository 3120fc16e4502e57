#include "updater/zip_wrapper.h"

#include "runtime/logging_reference.h"
#include "runtime/plx_log.h"
#include "updater/unzip_handler.h"

namespace {

constexpr char kComponent[] = "ZarvoJQZipWrapper";

LoggingReference zipLogging;

}  // namespace

void ZarvoJQZipWrapper::setLoggingService(_PLXLoggingService* service) { zipLogging.set(service); }

bool ZarvoJQZipWrapper::unzipFile(const std::string& packagePath, const std::string& targetFolder) {
  zipLogging.log(kComponent, kPlxLogInfo, "File unzipping Started");
  UnzipHandler handler(packagePath);
  bool unpacked = handler.unzipTo(packagePath, targetFolder);
  if (unpacked) {
    zipLogging.log(kComponent, kPlxLogInfo, "File unzipping Completed");
  } else {
    zipLogging.log(kComponent, kPlxLogError, "%s", handler.failure().c_str());
    zipLogging.log(kComponent, kPlxLogError, "File unzipping Failed");
  }
  return unpacked;
}
