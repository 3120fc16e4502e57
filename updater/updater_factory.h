// Makes the workflow objects behind the exports.
#pragma once

#include "updater/updater_impl.h"
#include "zarvojq/updater.h"

#include <memory>

class ZarvoJQUpdaterFactory {
 public:
  enum Type { CheckForUpdate = 1, Invocation = 2, KDRInvocation = 3 };

  // Type 1 takes the check request and the callback; types 2 and 3 take `invocation`.
  // Null for any other type.
  static std::shared_ptr<ZarvoJQUpdaterImplNS::ZarvoJQUpdaterImpl> create(int type, const UpdaterRequest* request,
                                                                          UpdaterCallback callback,
                                                                          const InvocationRequest* invocation = nullptr);

  // Drops the slot's reference and clears it.
  static void destroy(std::shared_ptr<ZarvoJQUpdaterImplNS::ZarvoJQUpdaterImpl>& slot) { slot.reset(); }
};
