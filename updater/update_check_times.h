// The full update's history in the store (subdomain "PelkinDataUploadV2", store flag 1): when the
// service may be asked again, when it was last asked, and how that call ended. Lines go to
// "ZarvoJQUpdaterCFU".
#pragma once

#include <cstdint>
#include <string>

struct _PLXLoggingService;

inline constexpr char kUpdateHistorySubdomain[] = "PelkinDataUploadV2";
inline constexpr char kNextUpdateCheckKey[] = "NextUpdateCheckDate";
inline constexpr char kLastUpdateCheckAttemptedKey[] = "LastUpdateCheckAttempted";
inline constexpr char kLastUpdateRequestStatusKey[] = "LastUpdateRequestStatus";

// True when no next-check time is stored (missing, unreadable, longer than 31 bytes or empty) or the
// current time in seconds has reached it; a stored text that is no number counts as 0.
bool isUpdateCheckDue(_PLXLoggingService* log);

// Stores now + `wait` seconds as the next-check time. A wait that is no number or negative counts as
// 0; a sum beyond the range stops at its end.
void SetUpdateCheckWaitDuration(_PLXLoggingService* log, const std::string& wait);

// Stores the current time in milliseconds (whole seconds × 1000) as the last attempt.
void SetLastUpdateCheckAttempted(_PLXLoggingService* log);

// Stores "<status name>,<the thread's last error>" ("Success,0" for 0).
void SaveUpdateRequestStatus(_PLXLoggingService* log, std::int32_t status);
