// The service client's result codes as updater status codes, with the line the wrapper logs for each.
#pragma once

struct TyxStatusMapping {
  int status;        // an UpdaterStatus
  const char* line;  // "%d" takes the service client's code where it appears
};

// The mapping of `code`; 0xFFFF with "TYX Unknown Error - %d" for a code of no row.
TyxStatusMapping tyxStatusMapping(int code);
