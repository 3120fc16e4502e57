#include "updater/callback_data.h"

#include <mutex>

namespace {

struct CallbackDataSlot {
  std::mutex mutex;
  std::optional<CallbackData> record;
};

// Never destroyed: a detached worker may still write it while the process exits.
CallbackDataSlot& callbackDataSlot() {
  static CallbackDataSlot* slot = new CallbackDataSlot;
  return *slot;
}

template <size_t N>
void copyTruncated(char (&field)[N], const std::string& text) {
  size_t length = text.copy(field, N - 1);
  field[length] = '\0';
}

}  // namespace

void setCallbackData(const std::string& clientVersion, const std::string& updaterVersion) {
  CallbackData record{};
  copyTruncated(record.updaterVersion, updaterVersion);
  copyTruncated(record.clientVersion, clientVersion);
  record.valid = 1;
  CallbackDataSlot& slot = callbackDataSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.record = record;
}

std::optional<CallbackData> copyCallbackData() {
  CallbackDataSlot& slot = callbackDataSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.record;
}
