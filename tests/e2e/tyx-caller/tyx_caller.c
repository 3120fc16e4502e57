/* Usage: zjq-tyx-caller PROXY-SERVER PROXY-PORT USER PASSWORD
   Opens a session, gives it the proxy, asks for the update decision and closes the session. Prints
   the library's log lines ("log LEVEL TEXT"), then "version TEXT", "status CODE" and, for a decision,
   "update LOCATION CHECKSUM WAIT SERVICE-UPDATE" or "no-update WAIT". Exits with 0 when the session
   was closed; 2 when none could be made; 3 when the proxy was refused; 4 when the close failed. */
#include "zarvojq/tyx.h"

#include <stdio.h>
#include <stdlib.h>

static int printLine(int level, const char* text) {
  printf("log %d %s\n", level, text);
  return 0;
}

static void printDecision(const UpdateInfo* update) {
  if (update->location[0])
    printf("update %s %s %s %s\n", update->location, update->checksum, update->wait, update->serviceUpdate);
  else
    printf("no-update %s\n", update->wait);
}

int main(int argc, char** argv) {
  if (argc != 5) return 1;
  TYX_SetLoggingMethod(printLine);
  TYXSession* session = TYX_CreateSession();
  if (!session) return 2;
  const char* version = NULL;
  TYX_GetVersion(session, NULL, NULL, NULL, &version);
  printf("version %s\n", version);
  if (TYX_SetProxyDetails(session, argv[1], argv[3], argv[4], atoi(argv[2])) != TYXResult_Success) {
    TYX_CloseSession(session);
    return 3;
  }

  ComponentInfo client = {"ZarvoJQClient", "6.4.0.40", 1};
  ComponentInfo agent = {"ZARVO_JQ_UPDATER", "6.4.0.40", 1};
  ComponentInfo host = {"TyxCaller", "1.0", 0};
  ComponentInfo zsw = {"ZSWService", "6.4.0.40", 1};
  OsInfo os = {"Linux", "6.1", "en-US"};
  ClientAppRequest request = {"machine-7", &client, &agent, &host, &os, NULL, &zsw};
  const UpdateInfo* update = NULL;
  int status = TYX_GetZarvoJQClientAppDownloadPath(session, &request, &update);
  printf("status %d\n", status);
  if (update) printDecision(update);
  return TYX_CloseSession(session) == TYXResult_Success ? 0 : 4;
}
