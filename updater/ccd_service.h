// The handle behind the CCD* entry points.
#pragma once

#include "runtime/sqlite_handle.h"
#include "serviceclient/app_id_entry.h"

#include <utility>

struct CCDService {
  explicit CCDService(sqlite::Connection opened) : connection(std::move(opened)) {}

  sqlite::Connection connection;  // empty when no connection is open
  AppIdEntry handedOut;           // the last lookup's texts, which the caller's entry points to
};
