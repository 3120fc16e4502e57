#include "updater/tyx_wrapper.h"

#include "runtime/logging_reference.h"
#include "runtime/plx_log.h"
#include "updater/tyx_status_table.h"
#include "zarvojq/updater.h"

#include <cstring>

namespace {

constexpr char kComponent[] = "ZarvoJQTYXWrapper";
constexpr char kServiceUpdateWord[] = "true";

LoggingReference wrapperLogging;

struct SessionClose {
  void operator()(TYXSession* session) const { TYX_CloseSession(session); }
};
using Session = std::unique_ptr<TYXSession, SessionClose>;

std::string textOrEmpty(const char* text) { return text ? text : ""; }

// The update decision of `info` copied into `answer`, and its status.
int takeDecision(const UpdateInfo& info, UpdateAnswer& answer) {
  if (!info.location || !*info.location) {
    wrapperLogging.log(kComponent, kPlxLogInfo, "No new update found for client app");
    answer.wait = textOrEmpty(info.wait);
    return UpdaterStatus_Success;
  }
  wrapperLogging.log(kComponent, kPlxLogInfo, "New update found for client app");
  answer.location = info.location;
  answer.checksum = textOrEmpty(info.checksum);
  answer.wait = textOrEmpty(info.wait);
  bool withService = info.serviceUpdate && std::strcmp(info.serviceUpdate, kServiceUpdateWord) == 0;
  return withService ? UpdaterStatus_JQClientWithServiceNeedUpdation : UpdaterStatus_JQClientNeedUpdation;
}

int askForUpdate(TYXSession* session, const CFURequestData& data, UpdateAnswer& answer) {
  std::unique_ptr<UpdateRequestRecords> request = ZarvoJQTYXWrapper::buildUpdateRequest(data);
  const UpdateInfo* info = nullptr;
  int code = TYX_GetZarvoJQClientAppDownloadPath(session, &request->request, &info);
  int result = code != 0 || !info ? ZarvoJQTYXWrapper::statusToText(code) : takeDecision(*info, answer);
  ZarvoJQTYXWrapper::freeUpdateRequest(std::move(request));
  return result;
}

}  // namespace

void ZarvoJQTYXWrapper::setLoggingService(_PLXLoggingService* service) { wrapperLogging.set(service); }

int ZarvoJQTYXWrapper::tyxLogCallback(int level, const char* text) {
  wrapperLogging.log(kComponent, level, "%s", text ? text : "");
  return 0;
}

int ZarvoJQTYXWrapper::checkForUpdate(const CFURequestData& data, UpdateAnswer& answer) {
  wrapperLogging.log(kComponent, kPlxLogInfo, "Check for update started");
  int result = UpdaterStatus_Unknown;
  if (Session session{TYX_CreateSession()}) {
    result = askForUpdate(session.get(), data, answer);
  } else {
    // Not "no update": a check that could not be made says so, and gates nothing.
    wrapperLogging.log(kComponent, kPlxLogError, "Service client session could not be created");
  }
  wrapperLogging.log(kComponent, kPlxLogInfo, "Check for update ended");
  return result;
}

int ZarvoJQTYXWrapper::statusToText(int code) {
  TyxStatusMapping mapping = tyxStatusMapping(code);
  wrapperLogging.log(kComponent, kPlxLogError, mapping.line, code);
  return mapping.status;
}
