#include "updater/updater_status.h"

#include "zarvojq/updater.h"

namespace {

struct StatusName {
  std::int32_t status;
  const char* name;
};

constexpr StatusName kStatusNames[] = {
    {UpdaterStatus_Success, "Success"},
    {UpdaterStatus_ObjectCreationFailed, "ObjectCreationFailed"},
    {UpdaterStatus_InputParamError, "InputParamError"},
    {UpdaterStatus_WaitForCallback, "WaitForCallback"},
    {UpdaterStatus_JQClientMissing, "JQClientMissing"},
    {UpdaterStatus_JQClientInvalid, "JQClientInvalid"},
    {UpdaterStatus_JQClientBadDownload, "JQClientBadDownload"},
    {UpdaterStatus_JQClientNeedUpdation, "JQClientNeedUpdation"},
    {UpdaterStatus_JQClientWithServiceNeedUpdation, "JQClientWithServiceNeedUpdation"},
    {UpdaterStatus_ErrorCreatingXMLForClient, "ErrorCreatingXMLForClient"},
    {UpdaterStatus_ErrorInvokingClient, "ErrorInvokingClient"},
    {UpdaterStatus_Update_Suppressed, "Update_Suppressed"},
    {UpdaterStatus_ErrorSendingZSKStatus, "ErrorSendingZSKStatus"},
    {UpdaterStatus_CommError_Generic, "CommError_Generic"},
    {UpdaterStatus_CommError_ClientError, "CommError_ClientError"},
    {UpdaterStatus_CommError_ServerError, "CommError_ServerError"},
    {UpdaterStatus_CommError_InvalidResponse, "CommError_InvalidResponse"},
    {UpdaterStatus_CommError_InvalidServerURL, "CommError_InvalidServerURL"},
    {UpdaterStatus_CommError_SSLError, "CommError_SSLError"},
    {UpdaterStatus_CommError_AuthProxyRequiredError, "CommError_AuthProxyRequiredError"},
    {UpdaterStatus_CommError_AuthProxyError, "CommError_AuthProxyError"},
    {UpdaterStatus_CommError_NetworkCommError, "CommError_NetworkCommError"},
    {UpdaterStatus_CommError_NetworkTimeoutError, "CommError_NetworkTimeoutError"},
    {UpdaterStatus_CommError_CallTerminatedError, "CommError_CallTerminatedError"},
    {UpdaterStatus_CommError_HttpNameNotResolved, "CommError_HttpNameNotResolved"},
    {UpdaterStatus_InputValidation_Generic, "InputValidation_Generic"},
    {UpdaterStatus_InputValidation_InvalidCallerID, "InputValidation_InvalidCallerID"},
    {UpdaterStatus_InputValidation_InvalidCallerVersion, "InputValidation_InvalidCallerVersion"},
    {UpdaterStatus_InputValidation_InvalidAgentID, "InputValidation_InvalidAgentID"},
    {UpdaterStatus_InputValidation_InvalidAgentVersion, "InputValidation_InvalidAgentVersion"},
    {UpdaterStatus_InputValidation_InvalidOSID, "InputValidation_InvalidOSID"},
    {UpdaterStatus_InputValidation_InvalidOSVersion, "InputValidation_InvalidOSVersion"},
    {UpdaterStatus_InputValidation_InvalidOSLocale, "InputValidation_InvalidOSLocale"},
    {UpdaterStatus_InputValidation_InvalidChecksum, "InputValidation_InvalidChecksum"},
    {UpdaterStatus_ResultError_Generic, "ResultError_Generic"},
    {UpdaterStatus_ResultError_MalformedXML, "ResultError_MalformedXML"},
    {UpdaterStatus_Unknown, "Unknown"},
};

}  // namespace

const char* updaterStatusName(std::int32_t status) {
  for (const StatusName& entry : kStatusNames)
    if (entry.status == status) return entry.name;
  return nullptr;
}
