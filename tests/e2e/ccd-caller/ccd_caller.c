/* Usage: zjq-ccd-caller [SAP VERSION APPID]... -- SAP...
          zjq-ccd-caller --from-service -- SAP...
   Replaces the application-identifier database's content with the entries before "--" (or, with
   --from-service, with the applications of the service's client configuration, fetched through a
   TYX_* session), then looks up each SAP code after "--" and prints "SAP RESULT APPID VERSION" ("-"
   for a text the lookup left unset). Exits with 0; 2 when no handle could be made; 3 when the entries
   were not stored; 4 when the close failed; 5 when the client configuration could not be fetched. */
#include "zarvojq/ccd.h"
#include "zarvojq/tyx.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* shown(const char* text) { return text ? text : "-"; }

/* The entries of the command line, `count` of them; NULL when no memory. */
static CCDAppIdEntry* entriesOfArguments(char** argv, int separator, size_t* count) {
  *count = (size_t)(separator - 1) / 3;
  CCDAppIdEntry* entries = calloc(*count + 1, sizeof *entries);
  if (!entries) return NULL;
  for (size_t i = 0; i < *count; ++i) {
    entries[i].sapCode = argv[1 + 3 * i];
    entries[i].initVersion = argv[2 + 3 * i];
    entries[i].appId = argv[3 + 3 * i];
  }
  return entries;
}

/* The applications of the session's client configuration; they point into the session. NULL when
   the request failed or no memory. */
static CCDAppIdEntry* entriesOfService(TYXSession* session, size_t* count) {
  ClientConfigurationRequest request = {NULL, "kdrApps"};
  const ClientConfigurationResult* result = NULL;
  int code = TYX_GetClientConfiguration(session, &request, &result);
  printf("configuration %d\n", code);
  if (code != TYXResult_Success || !result) return NULL;
  *count = 0;
  while (result->apps[*count]) ++*count;
  CCDAppIdEntry* entries = calloc(*count + 1, sizeof *entries);
  if (!entries) return NULL;
  for (size_t i = 0; i < *count; ++i) {
    entries[i].sapCode = result->apps[i]->sapCode;
    entries[i].initVersion = result->apps[i]->initVersion;
    entries[i].appId = result->apps[i]->appId;
  }
  return entries;
}

/* Replaces the database's content with `count` entries: 0, or the exit code of the failure. */
static int storeEntries(CCDService* service, const CCDAppIdEntry* entries, size_t count) {
  return CCDServiceSetAllRecords(service, entries, count) == CCDResult_Success ? 0 : 3;
}

static void lookUp(CCDService* service, int first, int argc, char** argv) {
  for (int i = first; i < argc; ++i) {
    CCDAppIdEntry entry = {argv[i], NULL, NULL};
    int result = CCDGetKDRAppID(service, &entry);
    printf("%s %d %s %s\n", argv[i], result, shown(entry.appId), shown(entry.initVersion));
  }
}

int main(int argc, char** argv) {
  int separator = 1;
  while (separator < argc && strcmp(argv[separator], "--") != 0) ++separator;
  int fromService = separator == 2 && strcmp(argv[1], "--from-service") == 0;

  CCDService* service = CCDServiceCreate();
  if (!service) return 2;
  size_t count = 0;
  int failure;
  if (fromService) {
    TYXSession* session = TYX_CreateSession();
    CCDAppIdEntry* entries = session ? entriesOfService(session, &count) : NULL;
    failure = entries ? storeEntries(service, entries, count) : 5;
    free(entries);
    TYX_CloseSession(session);
  } else {
    CCDAppIdEntry* entries = entriesOfArguments(argv, separator, &count);
    failure = entries ? storeEntries(service, entries, count) : 3;
    free(entries);
  }
  if (failure) {
    CCDServiceClose(service);
    return failure;
  }
  lookUp(service, separator + 1, argc, argv);
  return CCDServiceClose(service) == CCDResult_Success ? 0 : 4;
}
