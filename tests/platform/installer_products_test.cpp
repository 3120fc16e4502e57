// The related-product store that stands in for the Windows Installer's enumeration.
#include "platform/files/installer_products.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr char kUpgradeA[] = "{6F0D6A1E-1111-4C3B-9A55-00000000000A}";
constexpr char kUpgradeB[] = "{6F0D6A1E-2222-4C3B-9A55-00000000000B}";

class InstallerProductsTest : public ::testing::Test {
 protected:
  void writeStore(const std::string& text) {
    std::filesystem::path path = platform::installerProductsFilePath();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), 0644);
  }

  // Every product code of `upgradeCode`, and the answer that ended the enumeration.
  static std::vector<std::string> enumerate(const std::string& upgradeCode, platform::Win32Error& ended) {
    std::vector<std::string> codes;
    std::string code = "stale";
    for (std::uint32_t index = 0; (ended = platform::enumRelatedProducts(upgradeCode, index, code)) == 0; ++index)
      codes.push_back(code);
    EXPECT_EQ(code, "");
    return codes;
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(InstallerProductsTest, StoreLivesInTheConfigurationFolder) {
  EXPECT_EQ(platform::installerProductsFilePath(), sandbox_.root().string() + "/etc/opt/zarvo/installer-products.conf");
}

TEST_F(InstallerProductsTest, EnumeratesEachUpgradeCodesProductsInFileOrder) {
  writeStore("# installed editions\n"
             "{6F0D6A1E-1111-4C3B-9A55-00000000000A} = {AAAAAAAA-0001-0000-0000-000000000001}\n"
             "\n"
             "  {6f0d6a1e-2222-4c3b-9a55-00000000000b}={BBBBBBBB-0001-0000-0000-000000000001}  \r\n"
             "{6F0D6A1E-1111-4C3B-9A55-00000000000A} = {aaaaaaaa-0002-0000-0000-000000000002}\n");
  platform::Win32Error ended = 0;
  EXPECT_EQ(enumerate(kUpgradeA, ended), (std::vector<std::string>{"{AAAAAAAA-0001-0000-0000-000000000001}",
                                                                   "{aaaaaaaa-0002-0000-0000-000000000002}"}));
  EXPECT_EQ(ended, platform::kErrorNoMoreItems);
  // Upgrade codes match without regard to case.
  EXPECT_EQ(enumerate(kUpgradeB, ended), (std::vector<std::string>{"{BBBBBBBB-0001-0000-0000-000000000001}"}));
  EXPECT_EQ(ended, platform::kErrorNoMoreItems);
  EXPECT_TRUE(enumerate("{6F0D6A1E-3333-4C3B-9A55-00000000000C}", ended).empty());
  EXPECT_EQ(ended, platform::kErrorNoMoreItems);
}

TEST_F(InstallerProductsTest, AnswersLikeTheInstallerWhenThereIsNothingToEnumerate) {
  std::string code = "stale";
  EXPECT_EQ(platform::enumRelatedProducts(kUpgradeA, 0, code), platform::kErrorNoMoreItems);  // no store
  EXPECT_EQ(code, "");
  writeStore(std::string(kUpgradeA) + " = {AAAAAAAA-0001-0000-0000-000000000001}\n");
  for (const char* notAGuid : {"", "6F0D6A1E-1111-4C3B-9A55-00000000000A", "{6F0D6A1E-1111-4C3B-9A55-00000000000}",
                               "{6F0D6A1E-1111-4C3B-9A55-00000000000G}", "{6F0D6A1E_1111-4C3B-9A55-00000000000A}"}) {
    code = "stale";
    EXPECT_EQ(platform::enumRelatedProducts(notAGuid, 0, code), platform::kErrorInvalidParameter) << notAGuid;
    EXPECT_EQ(code, "");
  }
}

TEST_F(InstallerProductsTest, AStoreWithALineOfAnotherFormIsBadConfiguration) {
  for (const char* badLine : {"{6F0D6A1E-1111-4C3B-9A55-00000000000A}\n",
                              "{6F0D6A1E-1111-4C3B-9A55-00000000000A} = product\n",
                              "upgrade = {AAAAAAAA-0001-0000-0000-000000000001}\n"}) {
    writeStore(std::string(kUpgradeA) + " = {AAAAAAAA-0001-0000-0000-000000000001}\n" + badLine);
    std::string code;
    EXPECT_EQ(platform::enumRelatedProducts(kUpgradeA, 0, code), platform::kErrorBadConfiguration) << badLine;
    EXPECT_EQ(code, "");
  }
}

TEST_F(InstallerProductsTest, RootReadsOnlyAStoreNoOtherAccountCouldHaveWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  writeStore(std::string(kUpgradeA) + " = {AAAAAAAA-0001-0000-0000-000000000001}\n");
  std::string path = platform::installerProductsFilePath();
  std::string code;
  ASSERT_EQ(platform::enumRelatedProducts(kUpgradeA, 0, code), 0u);

  chmod(path.c_str(), 0666);
  EXPECT_EQ(platform::enumRelatedProducts(kUpgradeA, 0, code), platform::kErrorBadConfiguration);
  chmod(path.c_str(), 0644);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // nobody
  EXPECT_EQ(platform::enumRelatedProducts(kUpgradeA, 0, code), platform::kErrorBadConfiguration);
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  std::string folder = std::filesystem::path(path).parent_path().string();
  chmod(folder.c_str(), 0777);  // another account could replace the file
  EXPECT_EQ(platform::enumRelatedProducts(kUpgradeA, 0, code), platform::kErrorBadConfiguration);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(platform::enumRelatedProducts(kUpgradeA, 0, code), 0u);
}

}  // namespace
