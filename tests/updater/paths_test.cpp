// Where the workflows look for the client.
#include "tests/support/sandbox.h"
#include "updater/client_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace paths = ZarvoJQClientPaths;

class PathsTest : public ::testing::Test {
 protected:
  std::filesystem::path makerFolder() const { return sandbox_.root() / "opt" / "Zarvo"; }
  std::filesystem::path clientFolder() const { return makerFolder() / "ZarvoJQClient"; }

  zjqtest::Sandbox sandbox_;
};

TEST_F(PathsTest, TheClientFolderIsMadeAndMissingFilesGiveEmptyPaths) {
  EXPECT_EQ(clientFolder().string(), paths::clientFolder(nullptr, false));
  EXPECT_TRUE(std::filesystem::is_directory(clientFolder()));
  EXPECT_EQ("", paths::clientInstallPath(nullptr, false));
  EXPECT_EQ("", paths::clientLauncherInstallPath(nullptr));

  std::ofstream(clientFolder() / "ZarvoJQClient.exe") << "client";
  std::ofstream(clientFolder() / "Zarvo Solvane Launcher.exe") << "launcher";
  EXPECT_EQ((clientFolder() / "ZarvoJQClient.exe").string(), paths::clientInstallPath(nullptr, false));
  EXPECT_EQ((clientFolder() / "Zarvo Solvane Launcher.exe").string(), paths::clientLauncherInstallPath(nullptr));
}

TEST_F(PathsTest, ThePackagePathNeedsNoPackage) {
  EXPECT_EQ((clientFolder() / "ZarvoJQClient.zip").string(), paths::clientDownloadPath(nullptr));
  EXPECT_FALSE(std::filesystem::exists(clientFolder() / "ZarvoJQClient.zip"));
}

TEST_F(PathsTest, ModeOneWithoutTheLoadedLibraryFindsNothing) {
  std::filesystem::create_directories(clientFolder());
  std::ofstream(clientFolder() / "ZarvoJQClient.exe") << "client";
  EXPECT_EQ("", paths::clientFolder(nullptr, true));
  EXPECT_EQ("", paths::clientInstallPath(nullptr, true));
}

TEST_F(PathsTest, AFolderThatCannotBeMadeGivesEmptyPaths) {
  std::filesystem::create_directories(makerFolder().parent_path());
  std::ofstream(makerFolder()) << "a file where the maker folder belongs";
  EXPECT_EQ("", paths::makerFolder(nullptr));
  EXPECT_EQ("", paths::clientFolder(nullptr, false));
  EXPECT_EQ("", paths::clientInstallPath(nullptr, false));
  EXPECT_EQ("", paths::clientDownloadPath(nullptr));
}

}  // namespace

namespace {

// The existence test goes through the path's wide form: a path that is no UTF-8 text finds nothing,
// as the health check's test finds nothing.
TEST_F(PathsTest, AClientPathThatIsNoUtf8TextCountsAsMissing) {
  sandbox_.writeSettings("folders.commonFiles = /opt\xff\n");
  std::filesystem::path folder = sandbox_.root() / "opt\xff" / "Zarvo" / "ZarvoJQClient";
  ASSERT_EQ(folder.string(), paths::clientFolder(nullptr, false));
  std::ofstream(folder / "ZarvoJQClient.exe") << "client";
  std::ofstream(folder / "Zarvo Solvane Launcher.exe") << "launcher";
  EXPECT_EQ("", paths::clientInstallPath(nullptr, false));
  EXPECT_EQ("", paths::clientLauncherInstallPath(nullptr));
  EXPECT_FALSE(paths::pathExists((folder / "ZarvoJQClient.exe").string()));
  EXPECT_TRUE(paths::pathExists(sandbox_.root().string()));
}

}  // namespace
