// Shared pieces of zjq-signtool: options, PEM files, times and the three commands.
#pragma once

#include "platform/signing/openssl_handles.h"

#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace signtool {

// Parsed `--name value` and `--flag` options; repeated names keep every value.
class Options {
 public:
  Options(int argc, char** argv, int first, const std::vector<std::string>& flags);
  std::string text(const std::string& name, const std::string& fallback) const;
  std::string required(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
  bool has(const std::string& name) const { return values_.count(name) != 0; }

 private:
  std::multimap<std::string, std::string> values_;
};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "now", "now+3d", "now-12h", "now+30m", "now-5s" or "YYYY-MM-DDTHH:MM:SSZ".
std::time_t parseTime(const std::string& text);

platform::ossl::Certificate readCertificate(const std::string& path);
platform::ossl::Key readKey(const std::string& path);
std::vector<unsigned char> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

int makeCertificate(const Options& options);
int makeRevocationList(const Options& options);
int signFile(const Options& options);
int showFile(const Options& options);

}  // namespace signtool
