// The updater's only road to the vendor's REST service: the service client's TYX_* entry points,
// called in-process with a session of their own for every call, and the service client's result
// codes turned into updater status codes, each failure with its line. Lines go to
// "ZarvoJQTYXWrapper" through the wrapper's own logging reference.
#pragma once

#include "updater/cfu_request_data.h"
#include "zarvojq/tyx.h"

#include <memory>
#include <string>

struct _PLXLoggingService;

// The service's decision, copied out of the session.
struct UpdateAnswer {
  std::string location;  // the package's URL; empty: no update offered
  std::string checksum;  // the package's SHA-1 in hexadecimal
  std::string wait;      // seconds until the next check, decimal text; may be empty
};

// The check-for-update request of one call. Its texts point into the CFURequestData it was built
// from, which must outlive it; it is not copied or moved, as the request points at its records.
struct UpdateRequestRecords {
  UpdateRequestRecords() = default;
  UpdateRequestRecords(const UpdateRequestRecords&) = delete;
  UpdateRequestRecords& operator=(const UpdateRequestRecords&) = delete;

  ComponentInfo client{};
  ComponentInfo agent{};
  ComponentInfo host{};
  ComponentInfo zsw{};
  OsInfo os{};
  ClientAppRequest request{};
};

class ZarvoJQTYXWrapper {
 public:
  // The wrapper's logging reference (null: the default service).
  static void setLoggingService(_PLXLoggingService* service);

  // The service client's log callback: `text` is written as it is, at `level`.
  static int tyxLogCallback(int level, const char* text);

  // Asks the service for a newer client: 0 (none; only the wait is copied), 262 (one is offered),
  // 263 (one is offered and the service update is exactly "true"), or the mapped failure; 0xFFFF
  // when no session can be had.
  static int checkForUpdate(const CFURequestData& data, UpdateAnswer& answer);

  // The request for `data`: client, agent, host, os, CEF version and zsw from the matching entries.
  static std::unique_ptr<UpdateRequestRecords> buildUpdateRequest(const CFURequestData& data);
  // Ends a request made by buildUpdateRequest; a null one is ignored.
  static void freeUpdateRequest(std::unique_ptr<UpdateRequestRecords> request);

  // The updater status of a service-client result code (tyx_status_table.h), its line logged at
  // level 2.
  static int statusToText(int code);
};
