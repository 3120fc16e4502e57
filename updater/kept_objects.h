// The two process-wide slots that keep check workflow objects after their call: one for the full
// update (mode 6), one for every other check. Guarded by one lock; a replaced or released object is
// dropped outside it and lives on while its worker still holds it.
#pragma once

#include "updater/updater_impl.h"

#include <memory>

namespace KeptObjects {

enum class Slot { FullUpdate, Check };

using Object = std::shared_ptr<ZarvoJQUpdaterImplNS::ZarvoJQUpdaterImpl>;

// Puts `object` into `slot`; the previous one is dropped.
void keep(Slot slot, Object object);

// The object in `slot`, or null.
Object kept(Slot slot);

// Empties `slot`.
void release(Slot slot);

}  // namespace KeptObjects
