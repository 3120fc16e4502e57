// The results a session hands out: records of zarvojq/tyx.h whose texts the session owns. A store
// replaces the whole earlier result, so the pointers handed out for it are gone with it.
#pragma once

#include "serviceclient/response_records.h"
#include "zarvojq/tyx.h"

#include <string>
#include <vector>

class StoredUpdateInfo {
 public:
  StoredUpdateInfo() = default;
  StoredUpdateInfo(const StoredUpdateInfo&) = delete;
  StoredUpdateInfo& operator=(const StoredUpdateInfo&) = delete;

  // Keeps the location, the "update" checksum, the wait and the service update.
  void store(const CFUResponseRecord& answer);
  const UpdateInfo* record() const { return &record_; }

 private:
  std::string location_;
  std::string checksum_;
  std::string wait_;
  std::string serviceUpdate_;
  UpdateInfo record_{};
};

class StoredMachineEventsResult {
 public:
  StoredMachineEventsResult() = default;
  StoredMachineEventsResult(const StoredMachineEventsResult&) = delete;
  StoredMachineEventsResult& operator=(const StoredMachineEventsResult&) = delete;

  void store(const MEResponseRecord& answer);
  const MachineEventsResult* record() const { return &record_; }

 private:
  std::string wait_;
  std::string productLaunchSuccess_;
  std::string installStatusSuccess_;
  MachineEventsResult record_{};
};

class StoredClientConfiguration {
 public:
  StoredClientConfiguration() = default;
  StoredClientConfiguration(const StoredClientConfiguration&) = delete;
  StoredClientConfiguration& operator=(const StoredClientConfiguration&) = delete;

  // One application record per entry, in order, and the list's terminating NULL.
  void store(const CCResponseRecord& answer);
  const ClientConfigurationResult* record() const { return &record_; }

 private:
  std::vector<AppIdEntry> apps_;
  std::vector<ClientApp> appRecords_;
  std::vector<const ClientApp*> appList_;
  std::string wait_;
  ClientConfigurationResult record_{};
};
