// The machine policy that suppresses the full update's check: the DWORD "bUpdater" under the feature
// lockdown key of each of four release lines of the vendor's document product. The release-line
// names are settings (updater.policyReleaseLine1..4).
#pragma once

#include <string>
#include <vector>

struct _PLXLoggingService;

// "SOFTWARE\Policies\Zarvo\Zarvo Parvel\<release line>\FeatureLockdown" for the four release lines,
// in the order they are tried.
std::vector<std::string> policyKeys();

// True only when the value `value` exists under the machine key `key` as a DWORD and is 0; false for
// a null argument, a missing key or value, any other number and a value of another type. A policy
// file that does not count is logged (level 2, "ZarvoJQUpdaterCFU") and reads as missing.
bool readPolicyDwordIsZero(const char* key, const char* value, _PLXLoggingService* log);

// True when "bUpdater" is 0 under any of the policy keys.
bool isUpdateSuppressedByPolicy(_PLXLoggingService* log);
