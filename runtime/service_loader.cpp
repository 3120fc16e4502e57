#include "runtime/service_loader.h"

#include "platform/files/folders.h"
#include "runtime/plx_log.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace {

constexpr char kComponent[] = "ServiceLoader";

// Lock order: the logging-service registry, then this lock. Nothing logs while holding it.
std::mutex& loaderMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: late calls at exit
  return *mutex;
}

// Changed under loaderMutex(); read without it to skip the lock once the loader exists (every log
// line asks for it).
std::atomic<ServiceLoader*> gLoader{nullptr};

std::string fullPathOf(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  std::string text = error ? path : full.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string programFolder() {
  std::optional<std::string> program = platform::programPath();
  if (!program) return {};
  return std::filesystem::path(*program).parent_path().string();
}

// The loader, made when missing; `created` tells whether this call made it.
ServiceLoader* loadOrCreate(bool& created) {
  created = false;
  if (ServiceLoader* loader = gLoader.load(std::memory_order_acquire)) return loader;
  std::lock_guard guard(loaderMutex());
  ServiceLoader* loader = gLoader.load(std::memory_order_relaxed);
  if (loader) return loader;
  loader = new ServiceLoader(programFolder());
  gLoader.store(loader, std::memory_order_release);
  created = true;
  return loader;
}

}  // namespace

ServiceLoader::ServiceLoader(const std::string& programFolder) {
  if (!programFolder.empty()) addSearchPath(programFolder);  // before the logging service: not logged
  loaded_ = true;
  useLoggingService_ = true;
}

bool ServiceLoader::addSearchPath(const std::string& path) {
  std::string full = fullPathOf(path);
  for (const std::string& known : searchPaths_)
    if (fullPathOf(known) == full) return false;
  searchPaths_.push_back(path);
  return true;
}

ServiceLoader* plxServiceLoaderLoad() {
  bool created = false;
  ServiceLoader* loader = loadOrCreate(created);
  if (created) plxLog(nullptr, kComponent, kPlxLogDebug, 0, "using logging service now");
  return loader;
}

ServiceLoader* plxServiceLoaderLoadQuietly() {
  bool created = false;
  return loadOrCreate(created);
}

void plxServiceLoaderAddSearchPath(const char* path) {
  if (!path) return;
  bool logged = false;
  {
    plxServiceLoaderLoad();
    std::lock_guard guard(loaderMutex());
    ServiceLoader* loader = gLoader.load(std::memory_order_relaxed);
    if (!loader || !loader->addSearchPath(path)) return;
    logged = loader->useLoggingService();
  }
  if (logged) plxLog(nullptr, kComponent, kPlxLogInfo, 0, "adding search path: %s", path);
}

bool plxServiceLoaderUnload(const char*) { return false; }

void plxServiceLoaderDelete() {
  std::lock_guard guard(loaderMutex());
  delete gLoader.exchange(nullptr);
}
