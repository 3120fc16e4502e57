#include "updater/code_sign_wrapper.h"

// Placeholder until the signature check lands: nothing is accepted.
void ZarvoJQCodeSignWrapper::setLoggingService(_PLXLoggingService*) {}
bool ZarvoJQCodeSignWrapper::verifySelfSigned(const std::string&) { return false; }
