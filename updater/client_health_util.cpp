#include "updater/client_health_util.h"

// Placeholder until the health check lands: no folder passes.
void ZarvoJQClientHealthUtil::setLoggingService(_PLXLoggingService*) {}
bool ZarvoJQClientHealthUtil::checkClient() { return false; }
bool ZarvoJQClientHealthUtil::checkClientWithLauncher() { return false; }
bool ZarvoJQClientHealthUtil::checkForUpdateData() { return false; }
