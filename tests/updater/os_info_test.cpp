// The operating-system entry of the update request.
#include "updater/os_info.h"

#include "runtime/system_helpers.h"
#include "tests/support/sandbox.h"
#include "tests/updater/locale_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OsInfo, TheLocaleIsLanguageAndCountryInSevenBytes) {
  struct Case {
    const char* name;
    const char* locale;
  };
  const std::vector<Case> cases = {
      {"de_DE.UTF-8", "de_DE"}, {"en_US", "en_US"},      {"fr_CA.ISO-8859-1", "fr_CA"}, {"sr_RS@latin", "sr_RS"},
      {"de_DE.UTF-8@euro", "de_DE"}, {"en", "en"},       {"C", ""},                     {"POSIX", ""},
      {"C.UTF-8", ""},           {"", ""},               {".UTF-8", ""},                {"_DE", ""},
      {"ast_ES", "ast_ES"},      {"abcdef_XY", "abcdef_"}, {"abcdefg_XY", "abcdefg"},   {"abcdefgh_XY", ""},
      {"en_USA_EXTRA", "en_USA_"},
  };
  for (const Case& c : cases) EXPECT_EQ(localeTextOf(c.name), c.locale) << c.name;
}

TEST(OsInfo, TheFirstLocaleVariableThatIsSetCounts) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    const char* locale;
  };
  const std::vector<Case> cases = {
      {"de_DE.UTF-8", "fr_FR", "it_IT", "de_DE"}, {"", "fr_FR.UTF-8", "it_IT", "fr_FR"},
      {nullptr, nullptr, "it_IT.UTF-8", "it_IT"}, {"C", "fr_FR", "it_IT", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  zjqtest::LocaleEnvironment restore;
  for (const Case& c : cases) {
    zjqtest::LocaleEnvironment::set("LC_ALL", c.all);
    zjqtest::LocaleEnvironment::set("LC_MESSAGES", c.messages);
    zjqtest::LocaleEnvironment::set("LANG", c.lang);
    EXPECT_EQ(userLocaleText(), c.locale) << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-");
  }
}

TEST(OsInfo, TheIdIsASettingAndTheVersionTheKernels) {
  zjqtest::Sandbox sandbox;
  OSInfo os;
  fillOSInfo(os);
  EXPECT_EQ(os.id, "WIN");
  std::string kernel;
  GetOSVersionString(kernel);
  EXPECT_FALSE(kernel.empty());
  EXPECT_EQ(os.version, kernel);
  EXPECT_EQ(os.locale, userLocaleText());
  sandbox.writeSettings("updater.osId = LINUX\n");
  fillOSInfo(os);
  EXPECT_EQ(os.id, "LINUX");
}

}  // namespace
