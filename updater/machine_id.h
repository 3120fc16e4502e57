// The identifier of the machine that the update request names: the platform's machine id, else one
// made up once and kept in the store (subdomain "DummyGUIDSubdomain", key "DummyGUIDKey", flag 1),
// so that the machine keeps reporting the same text. Never empty.
#pragma once

#include <string>

// Where the identifiers come from; each answers empty when it has none. Tests replace them.
struct MachineIdSources {
  std::string (*platformId)();  // platform::applicationMachineId
  std::string (*newUuid)();     // platform::newUuidText
  static MachineIdSources system();
};

// The platform's id; else the stored one; else a new one ("DUMMY_MID_" + a UUID), stored; else
// "DUMMY_FALLBACK_MID", not stored.
std::string getMachineId(const MachineIdSources& sources = MachineIdSources::system());

// The stored identifier, or empty (also when it does not fit 64 bytes).
std::string readDummyMachineId();

// A new identifier, stored; "DUMMY_FALLBACK_MID" (not stored) when `newUuid` gives none.
std::string createDummyMachineId(std::string (*newUuid)());
