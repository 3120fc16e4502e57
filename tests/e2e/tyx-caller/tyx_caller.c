/* Usage: zjq-tyx-caller check PROXY-SERVER PROXY-PORT USER PASSWORD
          zjq-tyx-caller download URL TARGET
   Opens a session and, for check, gives it the proxy and asks for the update decision; for download,
   downloads the client package at URL to TARGET. Closes the session. Prints the library's log lines
   ("log LEVEL TEXT"), then "version TEXT", "status CODE" and, for a decision,
   "update LOCATION CHECKSUM WAIT SERVICE-UPDATE" or "no-update WAIT". Exits with 0 when the session
   was closed; 1 for other arguments; 2 when no session could be made; 3 when the proxy was refused;
   4 when the close failed. */
#include "zarvojq/tyx.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

static int checkForUpdate(TYXSession* session, char** argv) {
  if (TYX_SetProxyDetails(session, argv[0], argv[2], argv[3], atoi(argv[1])) != TYXResult_Success) return 3;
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
  return 0;
}

int main(int argc, char** argv) {
  int check = argc == 6 && strcmp(argv[1], "check") == 0;
  int download = argc == 4 && strcmp(argv[1], "download") == 0;
  if (!check && !download) return 1;
  TYX_SetLoggingMethod(printLine);
  TYXSession* session = TYX_CreateSession();
  if (!session) return 2;
  const char* version = NULL;
  TYX_GetVersion(session, NULL, NULL, NULL, &version);
  printf("version %s\n", version);
  int result = 0;
  if (check)
    result = checkForUpdate(session, argv + 2);
  else
    printf("status %d\n", TYX_DownloadZarvoJQClientFromPath(session, argv[2], argv[3]));
  if (TYX_CloseSession(session) != TYXResult_Success) return 4;
  return result;
}
