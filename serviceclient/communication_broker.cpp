#include "serviceclient/communication_broker.h"

#include "serviceclient/elapsed_time.h"
#include "serviceclient/tyx_log.h"

namespace zarvo_tyx {
namespace {

void logTiming(int status, const std::string& answer, PerformanceCount start) {
  tyxLog(kTyxLogInfo, "HTTPCommunicationAgent- Return Code:[%d] response size-[%d] time taken-[%.2f]ms.", status,
         static_cast<int>(answer.size()), static_cast<double>(elapsedMilliseconds(start)));
}

}  // namespace

HTTPCommunicationAgent& RestfulCommunicationBroker::agent() {
  if (!agent_) agent_ = std::make_unique<HTTPCommunicationAgent>();
  return *agent_;
}

int RestfulCommunicationBroker::send(Message& message, std::string& answer, int timeoutSeconds) {
  HTTPCommunicationAgent& transport = agent();
  PerformanceCount start = performanceCounter();
  int status = transport.processMessage(message, answer, timeoutSeconds);
  logTiming(status, answer, start);
  return status;
}

int RestfulCommunicationBroker::sendPlain(Message& message, std::string& answer) {
  HTTPCommunicationAgent& transport = agent();
  PerformanceCount start = performanceCounter();
  int status = transport.processMessagePlain(message, answer, kPlainRequestTimeoutSeconds);
  logTiming(status, answer, start);
  return status;
}

}  // namespace zarvo_tyx
