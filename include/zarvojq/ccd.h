/* Application-identifier database: the CCD* entry points and their records.

   The database maps an application's SAP code to its application identifier and initial version. It is
   the file "ZarvoJQData/ZarvoKDRAppIDMap.db" in the public documents folder; the folder "ZarvoJQData"
   must exist already (nothing here creates it), and the file is made when it is missing. Processes and
   connections share the file under SQLite's file locking: a statement that meets another connection's
   lock fails at once with CCDResult_SqlError. */
#ifndef ZARVOJQ_CCD_H
#define ZARVOJQ_CCD_H

#include <stddef.h>
#include <stdint.h>

#include "zarvojq/export.h"

/* Result codes of the CCD* entry points. */
enum CCDResult {
  CCDResult_Success = 1,
  CCDResult_StatementFailed = 2, /* an SQL statement failed */
  CCDResult_NoRecord = 3,        /* no row for the SAP code */
  CCDResult_NoConnection = 4,    /* the handle has no open connection */
  CCDResult_NullArgument = 5,    /* the handle is NULL, or the entry or one of the texts it needs is */
  CCDResult_SapCodeTooLong = 8   /* the SAP code is longer than CCD_SAP_CODE_MAX_LENGTH */
};

/* The longest SAP code a lookup takes, in bytes of its UTF-8 text. */
#define CCD_SAP_CODE_MAX_LENGTH 60

/* One open connection to the database, from CCDServiceCreate until CCDServiceClose. A handle is used
   from one thread at a time. */
typedef struct CCDService CCDService;

/* One application of the client configuration: its three texts, in this order. */
typedef struct CCDAppIdEntry {
  const char* sapCode;
  const char* initVersion;
  const char* appId;
} CCDAppIdEntry;

/* Opens the database: a new handle, or NULL when the file cannot be opened: its folder is missing, the
   path holds a symbolic link, or, for root, another account owns the file or could change the folder
   (it or a folder above it is another account's, or others may write it and it is not sticky). */
ZARVOJQ_API CCDService* CCDServiceCreate(void);

/* Closes the connection and frees the handle: 1; a handle without a connection is freed too: 4;
   NULL: 5. */
ZARVOJQ_API int32_t CCDServiceClose(CCDService* service);

/* Deletes every row and compacts the file, on a connection of its own: 1; 2 when either statement
   failed (also when the table does not exist yet); 4 when the database cannot be opened. */
ZARVOJQ_API int32_t CCDTruncateCCDataTable(void);

/* Replaces the whole content with `count` entries from `entries` (NULL only when `count` is 0), one
   row each, in array order; the table is made when it is missing. 1; 2 when an insert failed (the rows
   inserted before it stay); 4; 5 when the handle, `entries` or any text of an entry is NULL (nothing
   is changed then). */
ZARVOJQ_API int32_t CCDServiceSetAllRecords(CCDService* service, const CCDAppIdEntry* entries, size_t count);

/* Looks `entry->sapCode` up. Of the rows with that SAP code, in SQLite's order, the first whose three
   texts are all present sets `entry->appId` and `entry->initVersion`; when rows exist but none is
   complete, the entry is left as it is. Both answer 1; 2 a failed query; 3 no row; 4; 5 the handle,
   the entry or its SAP code is NULL; 8 the SAP code is too long (nothing is queried).

   The texts a lookup puts into the entry belong to the handle: they stay valid until the next
   CCDGetKDRAppID on the same handle or CCDServiceClose, which frees them. The caller never frees
   them and copies what it keeps longer. */
ZARVOJQ_API int32_t CCDGetKDRAppID(CCDService* service, CCDAppIdEntry* entry);

#endif
