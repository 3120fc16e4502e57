#include "serviceclient/dispatch_client.h"

#include "serviceclient/dispatch_signature.h"
#include "serviceclient/endpoints.h"
#include "tests/e2e/program_run.h"
#include "tests/serviceclient/dispatch_fixture.h"

#include <cstring>
#include <functional>

namespace {

using zjqtest::kStandardCfuUrl;
using zjqtest::kStandardTable;
using zjqtest::replaced;
using zjqtest::signedTable;
using namespace std::string_view_literals;

class DispatchTableTest : public zjqtest::DispatchTest {
 protected:
  // The loaded client's URL for `id`, through the two calls the service client makes.
  static std::string urlOf(DispatchClient& client, int id) {
    std::size_t length = 99;
    EXPECT_EQ(client.getEndpointAddr(id, nullptr, 0, length), 0);
    std::vector<char> buffer(length + 1, 'x');
    std::size_t again = 0;
    client.getEndpointAddr(id, buffer.data(), buffer.size(), again);
    EXPECT_EQ(again, length);
    EXPECT_EQ(std::strlen(buffer.data()), length);
    return buffer.data();
  }

  std::unique_ptr<DispatchClient> load(const std::string& file) {
    writeTable(file);
    return DispatchClient::createInFolder(folder());
  }

  // The code of the failed load, read from the status line; -1 when the status line is missing.
  int failedLoadCode() const {
    for (const auto& [level, text] : dispatchLines()) {
      int code = -1;
      if (std::sscanf(text.c_str(), "(re)load Local Dispatch Table status-[%d].", &code) == 1) return code;
    }
    return -1;
  }
};

TEST_F(DispatchTableTest, SignedTableLoadsItsGmScopeAndAnswersEachUrlAsStored) {
  std::unique_ptr<DispatchClient> client = load(signedTable(kStandardTable));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(urlOf(*client, kEndpointCheckForUpdate), kStandardCfuUrl);
  EXPECT_EQ(urlOf(*client, kEndpointMachineEvents), "https://dispatch.test/machine");
  EXPECT_EQ(urlOf(*client, kEndpointEventService), "");  // only the PR scope has it
  for (int outside : {0, 3, 10, -1, 1000}) EXPECT_EQ(urlOf(*client, outside), "") << outside;

  EXPECT_TRUE(dispatchLogged("INFO", "Dispatch table loaded from path: " + folder() + "/dispatchtable.xml"));
  EXPECT_TRUE(dispatchLogged("INFO", "(re)load Local Dispatch Table status-[0]."));
  EXPECT_TRUE(dispatchLogged("INFO", "Scope : [2]"));
  EXPECT_TRUE(dispatchLogged("INFO", "Setting scope to GM"));
  EXPECT_TRUE(dispatchLogged("INFO", "EndPoint requested: [CFU]"));
  EXPECT_TRUE(dispatchLogged("INFO", std::string("URL found [") + kStandardCfuUrl + "]"));
}

// The dispatch client's own logger escapes control characters as the logging services do.
TEST_F(DispatchTableTest, AFolderNameWithCrLfIsLoggedInOneLine) {
  std::string forgedFolder = folder() + "\r\nforged";
  std::filesystem::create_directories(forgedFolder);
  std::ofstream(forgedFolder + "/dispatchtable.xml", std::ios::binary) << signedTable(kStandardTable);
  EXPECT_NE(DispatchClient::createInFolder(forgedFolder), nullptr);
  EXPECT_TRUE(dispatchLogged("INFO", "Dispatch table loaded from path: " + folder() + "\\r\\nforged/dispatchtable.xml"));
  for (const std::string& line : zjqtest::logLines(dispatchLog())) EXPECT_NE(line.rfind("forged", 0), 0u) << line;
}

TEST_F(DispatchTableTest, CopiesIntoTheCallersBufferAreBounded) {
  std::unique_ptr<DispatchClient> client = load(signedTable(kStandardTable));
  ASSERT_NE(client, nullptr);
  const std::size_t urlLength = std::strlen(kStandardCfuUrl);
  std::vector<char> buffer(urlLength + 8, 'x');
  std::size_t length = 0;
  client->getEndpointAddr(kEndpointCheckForUpdate, buffer.data(), urlLength, length);  // no room for the terminator
  EXPECT_EQ(length, urlLength);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
  client->getEndpointAddr(kEndpointCheckForUpdate, buffer.data(), urlLength + 1, length);
  EXPECT_EQ(std::string(buffer.data()), kStandardCfuUrl);
  EXPECT_EQ(buffer[urlLength + 1], 'x');
}

TEST_F(DispatchTableTest, FilesThatLoad) {
  const std::string table = kStandardTable;
  struct Case {
    const char* name;
    std::function<std::string()> file;
    std::string cfu;  // the CFU URL the client then answers
  } cases[] = {
      {"table version 1", [&] { return signedTable(replaced(table, "version=\"1.0\"", "version=\"1\"")); }, kStandardCfuUrl},
      {"table version 1.0.0", [&] { return signedTable(replaced(table, "version=\"1.0\"", "version=\"1.0.0\"")); }, kStandardCfuUrl},
      {"table version 0.9", [&] { return signedTable(replaced(table, "version=\"1.0\"", "version=\"0.9\"")); }, kStandardCfuUrl},
      {"signature before the table", [&] { return signedTable(table, {.signatureFirst = true}); }, kStandardCfuUrl},
      {"CRLF file signed as it is", [&] { return signedTable(zjqtest::withCrLf(table), {.lineEnd = "\r\n"}); },
       kStandardCfuUrl},
      {"root version and declaration changed after signing",
       [&] {
         std::string file = replaced(signedTable(table), "<DispatchInfo version=\"1\">", "<DispatchInfo version=\"7.3\" >\n\n");
         return replaced(file, "encoding=\"UTF-8\"", "encoding=\"utf-8\" standalone=\"yes\"");
       },
       kStandardCfuUrl},
      {"unknown scope skipped",
       [&] { return signedTable(replaced(table, "scope=\"PR\"", "scope=\"XX\"")); }, kStandardCfuUrl},
      {"later entry of a scope wins",
       [&] {
         return signedTable(replaced(table, "  </Table>", "    <CFU>https://later.test/cfu</CFU>\n  </Table>"));
       },
       "https://later.test/cfu"},
      {"no GM scope", [&] { return signedTable(replaced(table, "scope=\"GM\"", "scope=\"PRX\"")); }, ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<DispatchClient> client = load(c.file());
    ASSERT_NE(client, nullptr) << c.name;
    EXPECT_EQ(urlOf(*client, kEndpointCheckForUpdate), c.cfu) << c.name;
  }
}

TEST_F(DispatchTableTest, FilesThatFailGiveTheirCodeAndErrorLine) {
  const std::string table = kStandardTable;
  const std::string good = signedTable(table);
  vendorpeer::RsaKeyPair otherKey = vendorpeer::RsaKeyPair::generate();
  struct Case {
    const char* name;
    std::function<std::string()> file;
    int code;
    std::string line;
    std::string level = "ERROR";
  } cases[] = {
      {"empty file", [] { return std::string(); }, 4, "Failed to read the dispatch table file contents."},
      {"not XML", [] { return std::string("<DispatchInfo version=\"1\"><DispatchTable"); }, 5, ""},
      {"other root", [&] { return replaced(replaced(good, "<DispatchInfo ", "<Dispatch "), "</DispatchInfo>", "</Dispatch>"); },
       5, "Invalid dispatchTableDoc xml-root is [Dispatch]."},
      {"no table", [] { return std::string("<DispatchInfo version=\"1\"><DTSignature>AAAA</DTSignature></DispatchInfo>"); },
       5, "Failed to get version attribute for the DispatchTable tag."},
      {"table without version", [&] { return signedTable(replaced(table, " version=\"1.0\"", "")); }, 5,
       "Failed to get version attribute for the DispatchTable tag."},
      {"empty table version", [&] { return signedTable(replaced(table, "version=\"1.0\"", "version=\"\"")); }, 5,
       "Got empty version attribute for the DispatchTable tag."},
      {"table version 1.0.1", [&] { return signedTable(replaced(table, "version=\"1.0\"", "version=\"1.0.1\"")); }, 5,
       "This version of TYX client can't handle dispatch table with version-1.0.1."},
      {"table version 1.1", [&] { return signedTable(replaced(table, "version=\"1.0\"", "version=\"1.1\"")); }, 5,
       "This version of TYX client can't handle dispatch table with version-1.1."},
      {"table version 2", [&] { return signedTable(replaced(table, "version=\"1.0\"", "version=\"2\"")); }, 5,
       "This version of TYX client can't handle dispatch table with version-2."},
      {"root without version", [&] { return replaced(good, "<DispatchInfo version=\"1\">", "<DispatchInfo>"); }, 5,
       "Failed to get version attribute for the DispatchInfo tag."},
      {"empty root version", [&] { return signedTable(table, {.infoVersion = ""}); }, 5,
       "Got empty version attribute for the DispatchInfo tag."},
      {"no signature", [&] { return good.substr(0, good.find("<DTSignature>")) + "</DispatchInfo>\n"; }, 5,
       "Failed to get dispatch table signature."},
      {"empty signature",
       [&] { return good.substr(0, good.find("<DTSignature>")) + "<DTSignature></DTSignature>\n</DispatchInfo>\n"; }, 5,
       "Got empty dispatch table signature."},
      {"signature length not a multiple of 4", [&] { return replaced(good, "</DTSignature>", "A</DTSignature>"); }, 5,
       "Failed to base64 decode the signature present in dispatch table."},
      {"table without closing tag",
       [&] {
         return "<DispatchInfo version=\"1\"><DispatchTable version=\"1.0\"/><DTSignature>AAAA</DTSignature></DispatchInfo>";
       },
       5, "Couldnot find proper formated DispatchTable tag."},
      {"one byte of the table changed", [&] { return replaced(good, "dispatch.test/machine", "dispatch.test/machinf"); }, 9,
       "Failed to verify dispatch table file signature."},
      {"CRLF copy of an LF file", [&] { return zjqtest::withCrLf(good); }, 9, "Failed to verify dispatch table file signature."},
      {"signed with another key",
       [&] { return vendorpeer::signedDispatchTableFile(table, otherKey.key()); }, 7,
       "Failed to verify dispatch table file signature."},
      {"table without scope", [&] { return signedTable(replaced(table, " scope=\"PR\"", "")); }, 9,
       "Dispatch table scope is empty or null."},
      {"endpoint without text",
       [&] { return signedTable(replaced(table, "<RVSEndPoint>https://pr.test/rvs</RVSEndPoint>", "<RVSEndPoint/>")); }, 5,
       "Dispatch table- Got empty string end point node name or value.", "INFO"},
      // The document ends at the NUL; stepping over the cut character by its lead byte's length would
      // read on and close the attribute.
      {"a cut character before a NUL ends the document",
       [&] { return replaced(good, "<DispatchInfo version=\"1\">", "<DispatchInfo version=\"1\xe4\0z\">"sv); }, 5,
       "Invalid dispatchTableDoc xml-Error parsing Element.."},
      // The genuine signed bytes inside a comment come first; the table the parser sees is forged.
      {"signed bytes in a comment, forged table after them",
       [&] {
         std::string forged = replaced(table, "dispatch.test:8443/cfu", "forged.test/cfu");
         return replaced(good, table, "<!-- " + table + " -->\n" + forged);
       },
       9, "Dispatch table element is not the signed one."},
  };
  for (const Case& c : cases) {
    forgetDispatchLines();
    EXPECT_EQ(load(c.file()), nullptr) << c.name;
    EXPECT_EQ(failedLoadCode(), c.code) << c.name;
    if (!c.line.empty()) {
      EXPECT_TRUE(dispatchLogged(c.level, c.line)) << c.name;
    }
    EXPECT_TRUE(dispatchLogged("FATAL", "DispatchLib Create Session initialization failed.")) << c.name;
  }
}

TEST_F(DispatchTableTest, MissingFileOrFolderGiveTheirCodes) {
  EXPECT_EQ(DispatchClient::createInFolder(folder()), nullptr);
  EXPECT_EQ(failedLoadCode(), 4);
  forgetDispatchLines();
  EXPECT_EQ(DispatchClient::createInFolder(std::string()), nullptr);
  EXPECT_EQ(failedLoadCode(), 2);
  EXPECT_TRUE(dispatchLogged("ERROR", "Empty dispatch table path received."));
  forgetDispatchLines();
  EXPECT_EQ(DispatchClient::createInFolder(std::nullopt), nullptr);
  EXPECT_EQ(failedLoadCode(), 1);
  EXPECT_TRUE(dispatchLogged("ERROR", "Failed to get the local dispatch table path."));
}

TEST_F(DispatchTableTest, VerificationKeyThatCannotBeBuiltRefusesEveryTable) {
  writeSettings("serviceClient.dispatchVerificationKeyModulus = 0x1234\n");
  EXPECT_EQ(load(signedTable(kStandardTable)), nullptr);
  EXPECT_EQ(failedLoadCode(), 7);
  EXPECT_TRUE(dispatchLogged("ERROR", "Failed create publick key modulus:0"));
}

// The signer's bytes are what `openssl pkeyutl -sign` makes of the raw digest, and a table signed by
// the command line loads.
TEST_F(DispatchTableTest, OpensslCommandLineSignatureOfTheRawDigestIsTheSignersAndLoads) {
  const std::string work = sandbox_.root().string();
  ASSERT_TRUE(zjqtest::testKeys().dispatch.writePrivateKeyPem(work + "/signing.pem"));
  vendorpeer::Digest digest = vendorpeer::sha256(kStandardTable);
  std::ofstream(work + "/digest.bin", std::ios::binary).write(reinterpret_cast<const char*>(digest.data()), digest.size());
  zjqtest::ProgramRun run("/usr/bin/openssl",
                          {"pkeyutl", "-sign", "-inkey", work + "/signing.pem", "-in", work + "/digest.bin", "-out",
                           work + "/signature.bin"},
                          work + "/openssl.out");
  ASSERT_TRUE(run.started());
  ASSERT_EQ(run.waitForExit(std::chrono::seconds(30)), 0) << zjqtest::readBytes(work + "/openssl.out");
  std::string commandLine = zjqtest::readBytes(work + "/signature.bin");
  vendorpeer::Bytes signerBytes = vendorpeer::signDispatchBytes(kStandardTable, zjqtest::testKeys().dispatch.key());
  EXPECT_EQ(commandLine, std::string(signerBytes.begin(), signerBytes.end()));

  std::string file = signedTable(kStandardTable);
  std::size_t start = file.find("<DTSignature>") + std::strlen("<DTSignature>");
  file.replace(start, file.find("</DTSignature>") - start,
               vendorpeer::base64(vendorpeer::Bytes(commandLine.begin(), commandLine.end())));
  std::unique_ptr<DispatchClient> client = load(file);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(urlOf(*client, kEndpointCheckForUpdate), kStandardCfuUrl);
}

}  // namespace
