/* Usage: zjq-ccd-caller [SAP VERSION APPID]... -- SAP...
   Replaces the application-identifier database's content with the entries before "--", then looks up
   each SAP code after it and prints "SAP RESULT APPID VERSION" ("-" for a text the lookup left unset).
   Exits with 0; 2 when no handle could be made; 3 when the entries were not stored; 4 when the close
   failed. */
#include "zarvojq/ccd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* shown(const char* text) { return text ? text : "-"; }

int main(int argc, char** argv) {
  int separator = 1;
  while (separator < argc && strcmp(argv[separator], "--") != 0) ++separator;
  size_t count = (size_t)(separator - 1) / 3;
  CCDAppIdEntry* entries = calloc(count + 1, sizeof *entries);
  if (!entries) return 3;
  for (size_t i = 0; i < count; ++i) {
    entries[i].sapCode = argv[1 + 3 * i];
    entries[i].initVersion = argv[2 + 3 * i];
    entries[i].appId = argv[3 + 3 * i];
  }

  CCDService* service = CCDServiceCreate();
  if (!service) {
    free(entries);
    return 2;
  }
  int stored = CCDServiceSetAllRecords(service, entries, count);
  free(entries);
  if (stored != CCDResult_Success) {
    CCDServiceClose(service);
    return 3;
  }
  for (int i = separator + 1; i < argc; ++i) {
    CCDAppIdEntry entry = {argv[i], NULL, NULL};
    int result = CCDGetKDRAppID(service, &entry);
    printf("%s %d %s %s\n", argv[i], result, shown(entry.appId), shown(entry.initVersion));
  }
  return CCDServiceClose(service) == CCDResult_Success ? 0 : 4;
}
