// The service's fixed identity.
#pragma once

inline constexpr char kServiceName[] = "ZSWService";
inline constexpr char kServiceDisplayName[] = "Zarvo Solvane Monitor Service";
