// Signed dispatch tables for the tests: the standard table, files signed with this process's
// table-signing key, and a folder to put them in.
#pragma once

#include "testpeers/vendorcrypto/dispatch_table_signer.h"
#include "tests/serviceclient/service_client_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace zjqtest {

// Two scopes; the GM URL carries a port, a query and an entity that the parser turns into "&".
inline constexpr const char* kStandardTable =
    "<DispatchTable version=\"1.0\">\n"
    "  <Table scope=\"GM\">\n"
    "    <CFU>https://dispatch.test:8443/cfu/v1?region=eu&amp;tier=2</CFU>\n"
    "    <MachineEvents>https://dispatch.test/machine</MachineEvents>\n"
    "  </Table>\n"
    "  <Table scope=\"PR\">\n"
    "    <RVSEndPoint>https://pr.test/rvs</RVSEndPoint>\n"
    "  </Table>\n"
    "</DispatchTable>";
inline constexpr const char* kStandardCfuUrl = "https://dispatch.test:8443/cfu/v1?region=eu&tier=2";

inline std::string signedTable(std::string_view table, const vendorpeer::DispatchFileLayout& layout = {}) {
  return vendorpeer::signedDispatchTableFile(table, testKeys().dispatch.key(), layout);
}

inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + std::string(from));
  return text.replace(at, from.size(), to);
}

// Every LF of `text` as CR LF.
inline std::string withCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class DispatchTest : public ServiceClientTest {
 protected:
  std::string folder() const { return (sandbox_.root() / "program").string(); }

  void writeTable(const std::string& text) const {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() + "/dispatchtable.xml", std::ios::binary) << text;
  }
};

}  // namespace zjqtest
