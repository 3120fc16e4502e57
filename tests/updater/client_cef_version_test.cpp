#include "updater/client_cef_version.h"

#include "platform/files/folders.h"
#include "runtime/plx_object.h"
#include "tests/support/client_folder.h"
#include "tests/support/file_log_service.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zjqtest::ClientFolderTemplate;

class ClientCefVersionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ClientFolderTemplate::instance(); }
};

TEST_F(ClientCefVersionTest, TheVersionIsReadOnlyFromACompleteRuntime) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& client)> change;
    std::string version;
    bool reportsMissingFiles;
  };
  const Case cases[] = {
      {"a complete client folder", [](const fs::path&) {}, "100.0.4896.75", false},
      {"a libcef.dll without a version", [](const fs::path& client) { std::ofstream(client / "libcef.dll") << "x"; },
       "", false},
      {"no cef.pak", [](const fs::path& client) { fs::remove(client / "cef.pak"); }, "kept", true},
      {"a locale missing", [](const fs::path& client) { fs::remove(client / "locales" / "de.pak"); }, "kept", true},
      {"no client folder", [](const fs::path& client) { fs::remove_all(client); }, "kept", true},
  };
  const ClientFolderTemplate& source = ClientFolderTemplate::instance();
  ASSERT_TRUE(source.ready()) << source.failure();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zjqtest::Sandbox sandbox;
    fs::path client = platform::folderPath(platform::Folder::CommonFiles) + "/Zarvo/ZarvoJQClient";
    source.copyTo(client);
    c.change(client);
    std::string logPath = sandbox.temp() + "/cef.log";
    _PLXLoggingService* service = zjqtest::fileLogService("ClientCefVersionTest", logPath);
    ASSERT_NE(nullptr, service);

    std::string version = "kept";
    checkClientCEFFiles(service, version);
    plxRelease(service);
    EXPECT_EQ(c.version, version);
    std::vector<std::string> lines = zjqtest::messagesOf(zjqtest::readLogLines(logPath), "ZarvoJQUpdaterCFU", "[INFO]");
    EXPECT_EQ(c.reportsMissingFiles ? std::vector<std::string>{"One or more CEF related files are missing"}
                                    : std::vector<std::string>{},
              lines);
  }
}

}  // namespace
