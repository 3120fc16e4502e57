#include "updater/kept_objects.h"

#include "updater/updater_factory.h"

#include <mutex>

namespace KeptObjects {
namespace {

struct Slots {
  std::mutex mutex;
  Object fullUpdate;
  Object check;

  Object& at(Slot slot) { return slot == Slot::FullUpdate ? fullUpdate : check; }
};

// Never destroyed: a kept object lives until the process ends, and its worker may outlive main.
Slots& slots() {
  static Slots* instance = new Slots;
  return *instance;
}

}  // namespace

void keep(Slot slot, Object object) {
  Object previous;
  {
    std::lock_guard<std::mutex> lock(slots().mutex);
    previous = std::move(slots().at(slot));
    slots().at(slot) = std::move(object);
  }
  ZarvoJQUpdaterFactory::destroy(previous);
}

Object kept(Slot slot) {
  std::lock_guard<std::mutex> lock(slots().mutex);
  return slots().at(slot);
}

void release(Slot slot) {
  Object previous;
  {
    std::lock_guard<std::mutex> lock(slots().mutex);
    previous = std::move(slots().at(slot));
    slots().at(slot) = nullptr;
  }
  ZarvoJQUpdaterFactory::destroy(previous);
}

}  // namespace KeptObjects
