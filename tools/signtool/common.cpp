#include "tools/signtool/signtool.h"

#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace signtool {

Options::Options(int argc, char** argv, int first, const std::vector<std::string>& flags) {
  for (int i = first; i < argc; ++i) {
    std::string word = argv[i];
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) throw Failure("unexpected argument " + word);
    std::string name = word.substr(2);
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      values_.emplace(name, "");
      continue;
    }
    if (i + 1 >= argc) throw Failure("option " + word + " needs a value");
    values_.emplace(name, argv[++i]);
  }
}

std::string Options::text(const std::string& name, const std::string& fallback) const {
  auto found = values_.find(name);
  return found == values_.end() ? fallback : found->second;
}

std::string Options::required(const std::string& name) const {
  auto found = values_.find(name);
  if (found == values_.end()) throw Failure("option --" + name + " is required");
  return found->second;
}

std::vector<std::string> Options::all(const std::string& name) const {
  std::vector<std::string> result;
  auto [begin, end] = values_.equal_range(name);
  for (auto it = begin; it != end; ++it) result.push_back(it->second);
  return result;
}

std::time_t parseTime(const std::string& text) {
  std::time_t now = std::time(nullptr);
  if (text == "now") return now;
  if (text.size() > 4 && text.compare(0, 3, "now") == 0 && (text[3] == '+' || text[3] == '-')) {
    std::size_t used = 0;
    long long amount = 0;
    try {
      amount = std::stoll(text.substr(4), &used);
    } catch (const std::exception&) {
      throw Failure("bad time " + text);
    }
    std::string unit = text.substr(4 + used);
    long long scale = unit == "d" ? 86400 : unit == "h" ? 3600 : unit == "m" ? 60 : unit == "s" ? 1 : 0;
    if (scale == 0) throw Failure("bad time unit in " + text);
    return now + (text[3] == '+' ? 1 : -1) * amount * scale;
  }
  std::tm parts{};
  char zone = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 || zone != 'Z')
    throw Failure("bad time " + text + " (want now[+-]N<d|h|m|s> or YYYY-MM-DDTHH:MM:SSZ)");
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return timegm(&parts);
}

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot open " + path);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw Failure("cannot write " + path);
}

platform::ossl::Certificate readCertificate(const std::string& path) {
  platform::ossl::Bio in(BIO_new_file(path.c_str(), "r"));
  platform::ossl::Certificate certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate) throw Failure("cannot read a PEM certificate from " + path);
  return certificate;
}

platform::ossl::Key readKey(const std::string& path) {
  platform::ossl::Bio in(BIO_new_file(path.c_str(), "r"));
  platform::ossl::Key key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) throw Failure("cannot read a PEM private key from " + path);
  return key;
}

}  // namespace signtool
