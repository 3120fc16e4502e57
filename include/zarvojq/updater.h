/* Client updater and launcher: the Zarvo_JQ_* entry points and their records. */
#ifndef ZARVOJQ_UPDATER_H
#define ZARVOJQ_UPDATER_H

#include <stdint.h>

#include "zarvojq/export.h"

/* Status codes of every entry point and callback. */
enum UpdaterStatus {
  UpdaterStatus_Success = 0,
  UpdaterStatus_ObjectCreationFailed = 256,
  UpdaterStatus_InputParamError = 257,
  UpdaterStatus_WaitForCallback = 258,
  UpdaterStatus_JQClientMissing = 259,
  UpdaterStatus_JQClientInvalid = 260,
  UpdaterStatus_JQClientBadDownload = 261,
  UpdaterStatus_JQClientNeedUpdation = 262,
  UpdaterStatus_JQClientWithServiceNeedUpdation = 263,
  UpdaterStatus_ErrorCreatingXMLForClient = 264,
  UpdaterStatus_ErrorInvokingClient = 265,
  UpdaterStatus_Update_Suppressed = 266,
  UpdaterStatus_ErrorSendingZSKStatus = 267,
  UpdaterStatus_CommError_Generic = 512,
  UpdaterStatus_CommError_ClientError = 513,
  UpdaterStatus_CommError_ServerError = 514,
  UpdaterStatus_CommError_InvalidResponse = 515,
  UpdaterStatus_CommError_InvalidServerURL = 516,
  UpdaterStatus_CommError_SSLError = 517,
  UpdaterStatus_CommError_AuthProxyRequiredError = 518,
  UpdaterStatus_CommError_AuthProxyError = 519,
  UpdaterStatus_CommError_NetworkCommError = 520,
  UpdaterStatus_CommError_NetworkTimeoutError = 521,
  UpdaterStatus_CommError_CallTerminatedError = 522,
  UpdaterStatus_CommError_HttpNameNotResolved = 523,
  UpdaterStatus_InputValidation_Generic = 768,
  UpdaterStatus_InputValidation_InvalidCallerID = 769,
  UpdaterStatus_InputValidation_InvalidCallerVersion = 770,
  UpdaterStatus_InputValidation_InvalidAgentID = 771,
  UpdaterStatus_InputValidation_InvalidAgentVersion = 772,
  UpdaterStatus_InputValidation_InvalidOSID = 773,
  UpdaterStatus_InputValidation_InvalidOSVersion = 774,
  UpdaterStatus_InputValidation_InvalidOSLocale = 775,
  UpdaterStatus_InputValidation_InvalidChecksum = 776,
  UpdaterStatus_ResultError_Generic = 1024,
  UpdaterStatus_ResultError_MalformedXML = 1025,
  UpdaterStatus_Unknown = 0xFFFF
};

/* The check request; the updater copies it deeply. */
typedef struct UpdaterRequest {
  int32_t mode;              /* 6 full update; 7, 8 local check with the launcher; 255 invalid */
  const char* callerName;    /* required, not empty */
  const char* callerVersion; /* required, not empty */
  const char* downloadPath;  /* full update: package file; null: the default */
  const char* clientPath;    /* full update: client executable; null: the default */
  const char* reserved;      /* copied with the request; no workflow reads it */
} UpdaterRequest;

/* Receives the final status of a check that answered 258. */
typedef void (*UpdaterCallback)(int32_t status);

/* One application described to the client. */
typedef struct InvocationAppRecord {
  const char* leid;
  const char* version;
  const char* productCode;
  const char* libraryPath;
  const char* executablePath;
  const char* launchLocale;
} InvocationAppRecord;

/* The application put on the client's command line by the KDR invocation. */
typedef struct KDRAppRecord {
  const char* appId;
  const char* appVersion;
  const char* appProfileScope;
  const char* appPath;
  const char* callerId;
} KDRAppRecord;

typedef struct InvocationRequest {
  int32_t type;           /* invocation type */
  const char* callerName; /* required */
  union {
    InvocationAppRecord** apps; /* Zarvo_JQ_InvokeApplication: null-terminated; may be null */
    KDRAppRecord* kdrApp;       /* Zarvo_JQ_InvokeApplication_KDR: required */
  };
} InvocationRequest;

ZARVOJQ_API int32_t Zarvo_JQ_GetLatestJQApplication(const UpdaterRequest* request, UpdaterCallback callback);
ZARVOJQ_API int32_t Zarvo_JQ_InvokeApplication(const InvocationRequest* request);
ZARVOJQ_API int32_t Zarvo_JQ_InvokeApplication_KDR(const InvocationRequest* request);
ZARVOJQ_API void Zarvo_JQ_SetDownloadPath(const char* path);
ZARVOJQ_API void Zarvo_JQ_SetInstallPath(const char* path);
ZARVOJQ_API void Zarvo_JQ_ReleaseRef(void);

#endif
