// The vendor service's endpoints by id, and the URL a request posts to.
#pragma once

#include <cstddef>
#include <string>

class DispatchClient;

inline constexpr int kEndpointCheckForUpdate = 1;
inline constexpr int kEndpointEventService = 5;
inline constexpr int kEndpointInAppEvents = 6;
inline constexpr int kEndpointMachineEvents = 8;
inline constexpr int kEndpointClientConfiguration = 9;

// The dispatch table's name of the endpoint ("CFU", "RVSEndPoint", ...); "" for an id the table
// does not name (ids 0 to 9 make the table; only the five above have names).
const char* endpointDispatchName(int id);

// The event-service host for id 5, the main service host for every other id.
std::string defaultServerHost(int id);

// Appends "https://", `host` and the endpoint's path.
void buildServerURL(const std::string& host, int id, std::string& url);

// `url` becomes the endpoint's complete URL from the dispatch table, exactly as the table holds
// it, or, when there is no table (`dispatch` null) or no entry, the default host's URL.
void resolveServerURL(DispatchClient* dispatch, int id, std::string& url);
