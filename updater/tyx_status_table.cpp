#include "updater/tyx_status_table.h"

#include "zarvojq/updater.h"

namespace {

constexpr char kGenericLine[] = "Communication Error - Generic Error - %d";
constexpr char kHttpFailureLine[] = "Communication Error - HTTP Failure - %d";
constexpr char kSslFailureLine[] = "Communication Failure - SSL Failure - %d";
constexpr char kMalformedXmlLine[] = "Malformed XML";

struct CodeRow {
  int first;
  int last;
  TyxStatusMapping mapping;
};

constexpr CodeRow kRows[] = {
    {257, 257, {UpdaterStatus_CommError_CallTerminatedError, "Communication Error - Cancel"}},
    {258, 258, {UpdaterStatus_CommError_NetworkTimeoutError, "Communication Error - TimeOut"}},
    {259, 259, {UpdaterStatus_CommError_InvalidResponse, "Communication Error - Invalid Response"}},
    {260, 260, {UpdaterStatus_CommError_InvalidServerURL, "Communication Error - Invalid Server URL"}},
    {261, 265, {UpdaterStatus_CommError_Generic, kGenericLine}},
    {321, 323, {UpdaterStatus_CommError_Generic, kGenericLine}},
    {417, 418, {UpdaterStatus_CommError_Generic, kGenericLine}},
    {266, 266, {UpdaterStatus_CommError_ClientError, "Communcation Error - HTTP Error >=  400 and < 500"}},
    {267, 267, {UpdaterStatus_CommError_ServerError, "Communcation Error - HTTP Error >=  500 and < 600"}},
    {7, 7, {UpdaterStatus_ResultError_MalformedXML, kMalformedXmlLine}},
    {19, 19, {UpdaterStatus_ResultError_MalformedXML, kMalformedXmlLine}},
    {324, 324, {UpdaterStatus_CommError_NetworkCommError, kHttpFailureLine}},
    {337, 338, {UpdaterStatus_CommError_NetworkCommError, kHttpFailureLine}},
    {419, 419, {UpdaterStatus_CommError_NetworkCommError, kHttpFailureLine}},
    {433, 433, {UpdaterStatus_CommError_NetworkCommError, kHttpFailureLine}},
    {435, 435, {UpdaterStatus_CommError_NetworkCommError, kHttpFailureLine}},
    {326, 326, {UpdaterStatus_CommError_SSLError, kSslFailureLine}},
    {353, 355, {UpdaterStatus_CommError_SSLError, kSslFailureLine}},
    {434, 434, {UpdaterStatus_CommError_HttpNameNotResolved, kHttpFailureLine}},
    {446, 446, {UpdaterStatus_CommError_AuthProxyRequiredError, "Communication Error - HTTP Proxy Auth Request"}},
    {447, 447, {UpdaterStatus_CommError_AuthProxyError, "Communcation Error - HTTP Proxy Auth Failed"}},
};

}  // namespace

TyxStatusMapping tyxStatusMapping(int code) {
  for (const CodeRow& row : kRows)
    if (code >= row.first && code <= row.last) return row.mapping;
  return {UpdaterStatus_Unknown, "TYX Unknown Error - %d"};
}
