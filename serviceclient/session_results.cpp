#include "serviceclient/session_results.h"

void StoredUpdateInfo::store(const CFUResponseRecord& answer) {
  location_ = answer.location;
  checksum_ = answer.checksum;
  wait_ = answer.wait;
  serviceUpdate_ = answer.serviceUpdate;
  record_ = {location_.c_str(), checksum_.c_str(), wait_.c_str(), serviceUpdate_.c_str()};
}

void StoredMachineEventsResult::store(const MEResponseRecord& answer) {
  wait_ = answer.wait;
  productLaunchSuccess_ = answer.productLaunchSuccess;
  installStatusSuccess_ = answer.installStatusSuccess;
  record_ = {wait_.c_str(), productLaunchSuccess_.c_str(), installStatusSuccess_.c_str()};
}

void StoredClientConfiguration::store(const CCResponseRecord& answer) {
  apps_ = answer.apps;
  wait_ = answer.wait;
  appRecords_.clear();
  appRecords_.reserve(apps_.size());
  for (const AppIdEntry& app : apps_)
    appRecords_.push_back({app.sapCode.c_str(), app.initVersion.c_str(), app.appId.c_str()});
  appList_.clear();
  appList_.reserve(appRecords_.size() + 1);
  for (const ClientApp& app : appRecords_) appList_.push_back(&app);
  appList_.push_back(nullptr);
  record_ = {appList_.data(), wait_.c_str()};
}
