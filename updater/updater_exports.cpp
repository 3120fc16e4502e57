// The six Zarvo_JQ_* entry points. No exception crosses them.
#include "zarvojq/updater.h"

#include "updater/kept_objects.h"
#include "updater/updater_factory.h"

namespace {

constexpr std::int32_t kFullUpdateMode = 6;
constexpr std::int32_t kInvalidMode = 255;

bool hasText(const char* text) { return text && *text; }

bool isValidCheckRequest(const UpdaterRequest* request, UpdaterCallback callback) {
  return request && callback && hasText(request->callerName) && hasText(request->callerVersion) &&
         request->mode != kInvalidMode;
}

KeptObjects::Slot slotForMode(std::int32_t mode) {
  return mode == kFullUpdateMode ? KeptObjects::Slot::FullUpdate : KeptObjects::Slot::Check;
}

KeptObjects::Object makeObject(int type, const UpdaterRequest* request, UpdaterCallback callback,
                               const InvocationRequest* invocation) {
  try {
    return ZarvoJQUpdaterFactory::create(type, request, callback, invocation);
  } catch (...) {
    return nullptr;
  }
}

std::int32_t runInvocation(int type, const InvocationRequest* request) {
  KeptObjects::Object object = makeObject(type, nullptr, nullptr, request);
  if (!object) return UpdaterStatus_ObjectCreationFailed;
  try {
    return object->performWF();
  } catch (...) {
    return UpdaterStatus_Unknown;
  }
}

}  // namespace

std::int32_t Zarvo_JQ_GetLatestJQApplication(const UpdaterRequest* request, UpdaterCallback callback) {
  if (!isValidCheckRequest(request, callback)) return UpdaterStatus_InputParamError;
  KeptObjects::Object object = makeObject(ZarvoJQUpdaterFactory::CheckForUpdate, request, callback, nullptr);
  if (!object) return UpdaterStatus_ObjectCreationFailed;
  int result = UpdaterStatus_ObjectCreationFailed;
  try {
    result = object->performWF();
  } catch (...) {
    return UpdaterStatus_ObjectCreationFailed;  // thrown before its worker started: no callback follows
  }
  if (result != UpdaterStatus_WaitForCallback) return result;
  try {
    KeptObjects::keep(slotForMode(request->mode), std::move(object));
  } catch (...) {
    // The worker holds the object by itself; its callback still comes.
  }
  return UpdaterStatus_WaitForCallback;
}

std::int32_t Zarvo_JQ_InvokeApplication(const InvocationRequest* request) {
  if (!request || !request->callerName) return UpdaterStatus_InputParamError;
  return runInvocation(ZarvoJQUpdaterFactory::Invocation, request);
}

std::int32_t Zarvo_JQ_InvokeApplication_KDR(const InvocationRequest* request) {
  if (!request || !request->callerName || !request->kdrApp) return UpdaterStatus_InputParamError;
  return runInvocation(ZarvoJQUpdaterFactory::KDRInvocation, request);
}

void Zarvo_JQ_SetDownloadPath(const char* path) {
  if (!path) return;
  try {
    if (KeptObjects::Object object = KeptObjects::kept(KeptObjects::Slot::FullUpdate)) object->setDownloadPath(path);
  } catch (...) {
  }
}

void Zarvo_JQ_SetInstallPath(const char* path) {
  if (!path) return;
  try {
    if (KeptObjects::Object object = KeptObjects::kept(KeptObjects::Slot::FullUpdate)) object->setInstallPath(path);
  } catch (...) {
  }
}

void Zarvo_JQ_ReleaseRef(void) {
  try {
    KeptObjects::release(KeptObjects::Slot::FullUpdate);
  } catch (...) {
  }
}
