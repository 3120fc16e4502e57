// The check-for-update request the wrapper builds from the update request data.
#include "updater/tyx_wrapper.h"

namespace {

ComponentInfo componentOf(const ComponentEntry& entry) {
  return {entry.name.c_str(), entry.version.c_str(), entry.isSigned};
}

}  // namespace

std::unique_ptr<UpdateRequestRecords> ZarvoJQTYXWrapper::buildUpdateRequest(const CFURequestData& data) {
  auto records = std::make_unique<UpdateRequestRecords>();
  records->client = componentOf(data.client);
  records->agent = componentOf(data.agent);
  records->host = componentOf(data.host);
  records->zsw = componentOf(data.zsw);
  records->os = {data.os.id.c_str(), data.os.version.c_str(), data.os.locale.c_str()};
  records->request = {data.machineId.c_str(), &records->client, &records->agent, &records->host,
                      &records->os,           data.cefVersion.c_str(), &records->zsw};
  return records;
}

void ZarvoJQTYXWrapper::freeUpdateRequest(std::unique_ptr<UpdateRequestRecords> request) { request.reset(); }
