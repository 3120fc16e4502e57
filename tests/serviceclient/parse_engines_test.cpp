// The response parse engines: documents and what each engine reads from them. Every record starts
// with "?" in each text, so a value the answer lacks shows as left unchanged.
#include "serviceclient/response_parse_engines.h"

#include "tests/serviceclient/service_client_fixture.h"

namespace {

using zjqtest::tyxLogged;
using zjqtest::TyxLines;
using namespace std::string_literals;

class ParseEnginesTest : public zjqtest::ServiceClientTest {};

std::string joined(std::initializer_list<const std::string*> texts) {
  std::string out;
  for (const std::string* text : texts) out += (text == *texts.begin() ? "" : "|") + *text;
  return out;
}

// Runs the engine of `type` on a fresh record of its kind; `fields` receives the record's texts.
int runEngine(int type, const std::string& document, std::string& fields) {
  switch (type) {
    case kCFUEngine: {
      CFUResponseRecord r;
      r.version = r.location = r.checksum = r.checksumElement = r.wait = r.serviceUpdate = "?";
      int code = createResponseParseEngine(type, &r, document);
      fields = joined({&r.version, &r.location, &r.checksum, &r.checksumElement, &r.wait, &r.serviceUpdate});
      return code;
    }
    case kDispatchServiceEngine: {
      DispatchServiceResponseRecord r;
      r.location = "?";
      int code = createResponseParseEngine(type, &r, document);
      fields = r.location;
      return code;
    }
    case kMEEngine: {
      MEResponseRecord r;
      r.wait = r.productLaunchSuccess = r.installStatusSuccess = "?";
      int code = createResponseParseEngine(type, &r, document);
      fields = joined({&r.wait, &r.productLaunchSuccess, &r.installStatusSuccess});
      return code;
    }
    default: {
      CCResponseRecord r;
      r.wait = "?";
      int code = createResponseParseEngine(type, &r, document);
      fields = r.wait;
      for (const AppIdEntry& app : r.apps) fields += " [" + joined({&app.sapCode, &app.initVersion, &app.appId}) + "]";
      return code;
    }
  }
}

struct EngineCase {
  const char* name;
  int type;
  std::string document;
  int code;
  std::string fields;
  const char* errorLine = nullptr;  // logged at level 2
};

TEST_F(ParseEnginesTest, EachEngineReadsItsValuesAndAnswersItsCode) {
  const std::vector<EngineCase> cases = {
      // version|location|checksum|checksum element|wait|service update
      {"CFU, every value", kCFUEngine,
       "<response><update version=\"6.4.0.41\" location=\"https://cdn.test/p.zip\" checksum=\"ab12\" "
       "service_update=\"true\" /><wait>86400</wait><checksum>cd34</checksum></response>",
       0, "6.4.0.41|https://cdn.test/p.zip|ab12|cd34|86400|true"},
      {"CFU, declaration and comment first", kCFUEngine,
       "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<!-- from the service -->\n<response><update location=\"L\" "
       "/><wait>60</wait></response>",
       0, "?|L|?|?|60|?"},
      {"CFU, a root that begins with response", kCFUEngine, "<responseX><wait>5</wait></responseX>", 0, "?|?|?|?|5|?"},
      {"CFU, children found by their name's beginning", kCFUEngine,
       "<response><updateV2 location=\"L2\" /><waiting>7</waiting><checksums>e</checksums></response>", 0,
       "?|L2|?|e|7|?"},
      {"CFU, first matching child only", kCFUEngine,
       "<response><update location=\"first\" /><update location=\"second\" /></response>", 0, "?|first|?|?|?|?"},
      {"CFU, an empty wait element and one holding an element", kCFUEngine,
       "<response><wait></wait><checksum><x>1</x></checksum></response>", 0, "?|?|?|||?"},
      {"CFU, root resp", kCFUEngine, "<resp><wait>5</wait></resp>", 7, "?|?|?|?|?|?", "Invalid response xml."},
      {"CFU, not XML", kCFUEngine, "<response><wait>5</response>", 7, "?|?|?|?|?|?", "Invalid response xml."},
      // The text ends at the NUL; stepping over the cut character by its lead byte's length would read
      // on and close the attribute.
      {"CFU, a cut character before a NUL ends the text", kCFUEngine,
       "<?xml version=\"1.0\" encoding=\"utf-8\" ?><response><wait>5</wait><update location=\"\xe4\0z\" />"
       "</response>"s,
       7, "?|?|?|?|?|?",
       "Invalid response xml."},
      {"CFU, no element", kCFUEngine, "<!-- nothing -->", 7, "?|?|?|?|?|?", "Failed to get the root node."},
      {"CFU, empty text", kCFUEngine, "", 3, "?|?|?|?|?|?", "No data for processing"},
      {"dispatch service", kDispatchServiceEngine, "<response><location>https://rvs.test/x</location></response>", 0,
       "https://rvs.test/x"},
      // wait|product-launch success|installation-status success
      {"ME, every value", kMEEngine,
       "<MachineEventsResponse><wait>300</wait><ProductLaunchEventResponse success=\"true\" />"
       "<InstallationStatusEventResponse success=\"false\" /></MachineEventsResponse>",
       0, "300|true|false"},
      {"ME, no installation-status answer", kMEEngine,
       "<MachineEventsResponse><ProductLaunchEventResponse success=\"true\" /></MachineEventsResponse>", 0,
       "?|true|?"},
      {"ME, root response", kMEEngine, "<response><wait>300</wait></response>", 7, "?|?|?", "Invalid response xml."},
      // wait [sapCode|initVersion|appId]...
      {"CC, entries in order", kCCEngine,
       "<response><kdrApps><kdrApp sapCode=\"A\" appId=\"a-id\" initVersion=\"1.0\" />"
       "<kdrApp sapCode=\"B\" appId=\"b-id\" initVersion=\"2.0\" /></kdrApps><wait>60</wait></response>",
       0, "60 [A|1.0|a-id] [B|2.0|b-id]"},
      {"CC, missing attributes keep the previous entry's", kCCEngine,
       "<response><kdrApps><kdrApp sapCode=\"A\" appId=\"a-id\" initVersion=\"1.0\" /><kdrApp sapCode=\"B\" />"
       "<kdrApp appId=\"c-id\" /></kdrApps></response>",
       0, "? [A|1.0|a-id] [B|1.0|a-id] [B|1.0|c-id]"},
      {"CC, the working entry starts empty", kCCEngine,
       "<response><kdrApps><kdrApp appId=\"only-id\" /></kdrApps></response>", 0, "? [||only-id]"},
      {"CC, only kdrApp by its exact name", kCCEngine,
       "<response><kdrApps><kdrApplication sapCode=\"X\" /><kdrApp sapCode=\"A\" /><note /></kdrApps></response>", 0,
       "? [A||]"},
      {"CC, no kdrApps", kCCEngine, "<response><wait>60</wait></response>", 0, "60"},
      {"CC, kdrApps without entries", kCCEngine, "<response><kdrApps /><wait>60</wait></response>", 0, "60"},
      {"CC, root responses", kCCEngine, "<responses><kdrApps><kdrApp sapCode=\"A\" /></kdrApps></responses>", 0,
       "? [A||]"},
      {"CC, root kdrApps", kCCEngine, "<kdrApps><kdrApp sapCode=\"A\" /></kdrApps>", 7, "?", "Invalid response xml."},
  };
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TyxLines::instance().take();
    std::string fields;
    EXPECT_EQ(runEngine(c.type, c.document, fields), c.code);
    EXPECT_EQ(fields, c.fields);
    std::vector<zjqtest::TyxLine> lines = TyxLines::instance().take();
    if (c.errorLine) {
      EXPECT_TRUE(tyxLogged(lines, kTyxLogError, c.errorLine));
    } else {
      EXPECT_TRUE(lines.empty()) << lines.front().text;
    }
  }
}

TEST_F(ParseEnginesTest, TheFactoryRefusesOtherTypesAndEnginesRefuseOtherRecords) {
  const std::string answer = "<response><wait>60</wait></response>";
  CFUResponseRecord cfu;
  for (int type : {-1, 1, 2, 4, 7}) EXPECT_EQ(createResponseParseEngine(type, &cfu, answer), kParseUnknownEngine) << type;
  EXPECT_EQ(cfu.wait, "");

  TyxLines::instance().take();
  EXPECT_EQ(createResponseParseEngine(kCCEngine, &cfu, answer), kParseNoData);
  EXPECT_EQ(createResponseParseEngine(kCFUEngine, nullptr, answer), kParseNoData);
  EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogError, "No data for processing"));

  MEResponseRecord events;
  EXPECT_EQ(MEResponseParseEngineNS::MEResponseParseEngine().parse(
                "<MachineEventsResponse><wait>9</wait></MachineEventsResponse>", &events),
            kParseDone);
  EXPECT_EQ(events.wait, "9");
}

}  // namespace
