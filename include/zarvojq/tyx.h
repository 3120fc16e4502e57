/* Service client: the TYX_* entry points, their request records and the results of a session.

   A caller opens a session with TYX_CreateSession, makes requests on it and closes it with
   TYX_CloseSession. Texts are UTF-8 and zero-terminated; a list is an array of pointers ended by a
   NULL pointer. The records a caller passes in stay the caller's; the library copies what it keeps.

   Results: a request that succeeds points its out argument at a record inside the session. The record
   and its texts belong to the session: they stay valid until the same kind of request is made again
   on the session or the session is closed. The caller never frees them and copies what it keeps
   longer. A failed request sets the out argument to NULL (after its argument check) and leaves the
   session's earlier result as it was.

   A session is used from one thread at a time; separate sessions may be used on separate threads.
   Each request blocks its thread until the service has answered, at most for 60 seconds. */
#ifndef ZARVOJQ_TYX_H
#define ZARVOJQ_TYX_H

#include <stdint.h>

#include "zarvojq/export.h"

/* Result codes of the requests and session calls. Besides these, a request passes on unchanged the
   answer envelope's codes (4 an exception while it was opened, 7 not a usable envelope, 9 not
   decrypted, 256 decrypted but its XML had an error) and the parse codes (3 nothing to parse, 7 not
   the expected document). */
enum TYXResult {
  TYXResult_Success = 0,
  TYXResult_NoUrlOrEnvelope = 1,  /* no URL for the endpoint, or the request envelope was not built */
  TYXResult_NullArgument = 2,     /* the session or a required argument is NULL */
  TYXResult_NotASession = 3,      /* the handle is not an open session */
  TYXResult_DocumentNotBuilt = 3, /* the request document could not be built */
  TYXResult_EmptyUserName = 3,    /* TYX_SetProxyDetails: the user name is empty */
  TYXResult_DownloadFailed = 15,  /* the client download failed, whatever the cause */
  TYXResult_TransportBase = 256,  /* 256 + n: the transport reported status n */
  TYXResult_Exception = 260       /* the message could not be built or sent, or the answer was not gzip */
};

/* Log levels given to the log callback. */
enum TYXLogLevel { TYXLogLevel_Fatal = 1, TYXLogLevel_Error = 2, TYXLogLevel_Info = 4 };

/* Receives one log line, as text (never a format), on the thread that logs; its result is ignored. */
typedef int (*TYXLogCallback)(int level, const char* text);

/* An open session. */
typedef struct TYXSession TYXSession;

/* A component of the machine: the client, the agent, the host product or the monitor service. */
typedef struct ComponentInfo {
  const char* id;      /* required; may be empty */
  const char* version; /* required; may be empty */
  int32_t isSigned;    /* non-zero: signed */
} ComponentInfo;

typedef struct OsInfo {
  const char* id;
  const char* version;
  const char* locale;
} OsInfo;

/* The check for update. */
typedef struct ClientAppRequest {
  const char* machineId; /* may be NULL */
  const ComponentInfo* client;
  const ComponentInfo* agent;
  const ComponentInfo* host;
  const OsInfo* os;       /* required, with its three texts */
  const char* cefVersion; /* the embedded browser's version; may be NULL */
  const ComponentInfo* zsw;
} ClientAppRequest;

/* The update decision: an empty location means that no update is offered; otherwise the location is
   the package's URL and the checksum its SHA-1 in hexadecimal. The wait is the number of seconds
   until the next check; the service update is "true" when the update concerns the service too. */
typedef struct UpdateInfo {
  const char* location;
  const char* checksum;
  const char* wait;
  const char* serviceUpdate;
} UpdateInfo;

typedef struct InAppEvent {
  const char* name;
  const char* key; /* an event whose key is NULL is not sent */
  const char* type;
} InAppEvent;

typedef struct LeidEvents {
  const char* name;
  const InAppEvent* const* events; /* may be NULL */
} LeidEvents;

typedef struct InAppEventsRequest {
  const char* machineId;         /* may be NULL */
  const LeidEvents* const* leids; /* may be NULL */
} InAppEventsRequest;

typedef struct LaunchEventInfo {
  const char* product;
  const char* timestamp;
  const char* timeZone;
} LaunchEventInfo;

/* An installation-status event; empty texts are not sent. */
typedef struct InstallStatusInfo {
  const char* zskVersion;
  const char* installer;
  const char* event;
  const char* status;
  const char* cause;
  const char* source;
  const char* systemErrorCode;
} InstallStatusInfo;

typedef struct MachineEventsRequest {
  const char* machineId; /* may be NULL */
  const OsInfo* os;      /* required */
  const LaunchEventInfo* const* launchEvents;          /* may be NULL; an empty list is sent as one */
  const InstallStatusInfo* const* installStatusEvents; /* may be NULL; an empty list is sent as one */
} MachineEventsRequest;

/* The service's acknowledgement of machine events. */
typedef struct MachineEventsResult {
  const char* wait;
  const char* productLaunchSuccess;
  const char* installStatusSuccess;
} MachineEventsResult;

typedef struct ClientConfigurationRequest {
  const char* machineId; /* may be NULL */
  const char* queryType; /* may be NULL */
} ClientConfigurationRequest;

/* One application of the client configuration. */
typedef struct ClientApp {
  const char* sapCode;
  const char* initVersion;
  const char* appId;
} ClientApp;

typedef struct ClientConfigurationResult {
  const ClientApp* const* apps; /* the applications in the service's order, ended by NULL */
  const char* wait;
} ClientConfigurationResult;

/* The longest URL TYX_GetServerURLFromDispatch writes, terminator included. */
#define TYX_URL_BUFFER_BYTES 1024

/* A new session on the user's automatic proxy, or NULL. A session is made also when the dispatch table
   is missing or invalid; its endpoints then use the built-in hosts. */
ZARVOJQ_API TYXSession* TYX_CreateSession(void);

/* Closes the session; its results go with it. 0; 2 NULL; 3 not an open session. */
ZARVOJQ_API int32_t TYX_CloseSession(TYXSession* session);

/* Installs the process-wide log callback (NULL: no logging) and answers 0. Set it before requests
   run; without it the library writes nothing. */
ZARVOJQ_API int32_t TYX_SetLoggingMethod(TYXLogCallback callback);

/* Writes 1, 0, 6 and "ZarvoTYXClient 1.0 Release (build 1.0.6.3)" (a text of the library, never freed)
   into the outputs that are not NULL. 0; 2; 3. */
ZARVOJQ_API int32_t TYX_GetVersion(TYXSession* session, int32_t* major, int32_t* minor, int32_t* build,
                                   const char** text);

/* Replaces the session's proxy settings: the credentials (each cut to 256 characters) and, when the
   server is neither NULL nor empty and the port is not 0, that proxy; otherwise the user's automatic
   proxy. 0; 2 a NULL user name or password (nothing changes); 3 an empty user name (nothing changes)
   or not an open session. */
ZARVOJQ_API int32_t TYX_SetProxyDetails(TYXSession* session, const char* server, const char* userName,
                                        const char* password, int32_t port);

/* Asks the service whether a newer client exists. 0 with `*result` pointing at the session's decision
   (also 0 with `*result` NULL when the service's answer was empty); 1; 2; 3; the envelope and parse
   codes; 256 + n; 260. */
ZARVOJQ_API int32_t TYX_GetZarvoJQClientAppDownloadPath(TYXSession* session, const ClientAppRequest* request,
                                                        const UpdateInfo** result);

/* Downloads the client package at `url` to `targetPath` (a path with "/"; the file name after the
   last "/", the URL's last path element when that is empty), through the session's proxy credentials,
   and blocks until the download has ended. 0 when the file is at its target path; 2 a NULL argument;
   3; 15 the download failed (the reason is in the log). An existing target is not replaced. */
ZARVOJQ_API int32_t TYX_DownloadZarvoJQClientFromPath(TYXSession* session, const char* url, const char* targetPath);

/* Writes the URL of endpoint 5 (the event service; any other id: the empty text) into the buffer
   `*buffer`, which holds TYX_URL_BUFFER_BYTES bytes; a longer URL is written as the empty text.
   Nothing is written for a NULL or closed session or a NULL buffer. */
ZARVOJQ_API void TYX_GetServerURLFromDispatch(TYXSession* session, char** buffer, int32_t endpointId);

/* Reports in-app events; the answer is not read. 0; 2; 3; 256 + n; 260. */
ZARVOJQ_API int32_t TYX_SendInAppEvents(TYXSession* session, const InAppEventsRequest* request);

/* Reports product launches and installation-status events. 0 with `*result` pointing at the session's
   acknowledgement (NULL when the answer was empty); 1; 2 also for a NULL os entry; 3; the envelope and
   parse codes; 256 + n; 260. */
ZARVOJQ_API int32_t TYX_SendMachineEvents(TYXSession* session, const MachineEventsRequest* request,
                                          const MachineEventsResult** result);

/* Fetches the applications with their identifiers. 0 with `*result` pointing at the session's list (NULL
   when the answer was empty); the codes as for machine events. */
ZARVOJQ_API int32_t TYX_GetClientConfiguration(TYXSession* session, const ClientConfigurationRequest* request,
                                               const ClientConfigurationResult** result);

#endif
