// The process's service loader. This system's services are built in, so it loads no library; it
// keeps the search paths where a services library would be looked for.
#pragma once

#include <string>
#include <vector>

class ServiceLoader {
 public:
  // Made once per process, by plxServiceLoaderLoad; `programFolder` is its first search path.
  explicit ServiceLoader(const std::string& programFolder);

  // Adds `path` unless its full form is already listed. The caller logs.
  bool addSearchPath(const std::string& path);
  std::vector<std::string> searchPaths() const { return searchPaths_; }

  bool loaded() const { return loaded_; }
  bool useLoggingService() const { return useLoggingService_; }

 private:
  friend ServiceLoader* loadOrCreate(bool& created);

// The same without the first line, for a service being built under the service registry's lock.
ServiceLoader* plxServiceLoaderLoadQuietly();
  ServiceLoader() = default;

  std::vector<std::string> searchPaths_;
  bool loaded_ = false;
  bool useLoggingService_ = false;
};

// The process's loader, made on first use with the program's folder as its first search path.
// Its first line ("using logging service now") is logged after it is published, so the logging
// service that this line reaches finds the loader in place.
ServiceLoader* plxServiceLoaderLoad();

// The same without the first line, for a service being built under the service registry's lock.
ServiceLoader* plxServiceLoaderLoadQuietly();

void plxServiceLoaderAddSearchPath(const char* path);

// Frees one loaded library; false, since this loader loads none.
bool plxServiceLoaderUnload(const char* library);

// Deletes the loader (the last logging service goes after plxMarkServiceUnload).
void plxServiceLoaderDelete();
