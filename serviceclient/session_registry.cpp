#include "serviceclient/session_registry.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace session_registry {
namespace {

struct Registry {
  std::mutex lock;
  std::uintptr_t lastHandle = 0;
  std::map<std::uintptr_t, std::shared_ptr<TYXClient>> sessions;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::uintptr_t numberOf(TYXSession* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

TYXSession* add(std::shared_ptr<TYXClient> session) {
  Registry& sessions = registry();
  std::lock_guard<std::mutex> hold(sessions.lock);
  std::uintptr_t handle = ++sessions.lastHandle;
  sessions.sessions.emplace(handle, std::move(session));
  return reinterpret_cast<TYXSession*>(handle);
}

std::shared_ptr<TYXClient> find(TYXSession* handle) {
  Registry& sessions = registry();
  std::lock_guard<std::mutex> hold(sessions.lock);
  auto found = sessions.sessions.find(numberOf(handle));
  return found == sessions.sessions.end() ? nullptr : found->second;
}

std::shared_ptr<TYXClient> remove(TYXSession* handle) {
  Registry& sessions = registry();
  std::lock_guard<std::mutex> hold(sessions.lock);
  auto found = sessions.sessions.find(numberOf(handle));
  if (found == sessions.sessions.end()) return nullptr;
  std::shared_ptr<TYXClient> session = std::move(found->second);
  sessions.sessions.erase(found);
  return session;
}

}  // namespace session_registry
