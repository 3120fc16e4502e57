#include "updater/updater_factory.h"

#include "updater/cfu_impl.h"
#include "updater/invocation_impl.h"

std::shared_ptr<ZarvoJQUpdaterImplNS::ZarvoJQUpdaterImpl> ZarvoJQUpdaterFactory::create(
    int type, const UpdaterRequest* request, UpdaterCallback callback, const InvocationRequest* invocation) {
  switch (type) {
    case CheckForUpdate: return std::make_shared<ZarvoJQUpdaterCFUImpl>(request, callback);
    case Invocation: return std::make_shared<ZarvoJQUpdaterICImpl>(invocation);
    case KDRInvocation: return std::make_shared<ZarvoJQUpdaterKDRICImpl>(invocation);
    default: return nullptr;
  }
}
