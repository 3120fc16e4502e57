// The machine policy in a registry file: what the .reg syntax gives, what makes a file unreadable,
// and which files count at all.
#include "platform/registry/machine_policy.h"
#include "platform/registry/reg_file.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";
constexpr char kKey[] = "SOFTWARE\\Policies\\Zarvo\\Zarvo Parvel\\Line\\FeatureLockdown";
constexpr char kKeyLine[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Zarvo\\Zarvo Parvel\\Line\\FeatureLockdown]\r\n";

std::optional<platform::RegistryFile> parsed(const std::string& text, std::string* error = nullptr) {
  std::string reason;
  std::optional<platform::RegistryFile> file = platform::RegistryFile::parse(text, reason);
  if (error) *error = reason;
  return file;
}

// "type:bytes in hex" of the value, or "missing".
std::string describe(const platform::RegistryFile& file, const std::string& key, const std::string& name) {
  const platform::RegistryValue* value = file.value(key, name);
  if (!value) return "missing";
  std::string text = std::to_string(value->type) + ":";
  char hex[3];
  for (std::uint8_t byte : value->data) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

TEST(RegistryFile, ReadsEachValueFormAsTheRegistryEditorWritesIt) {
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Test";
  std::string error;
  std::optional<platform::RegistryFile> file = parsed(
      "\xEF\xBB\xBF"
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"
      "\"zero\"=dword:00000000\r\n"
      "\"short\"=dword:1f\r\n"
      "\"text\"=\"C:\\\\Program \\\"Files\\\"\"\r\n"
      "@=\"default\"\r\n"
      "\"bytes\"=hex:01,ab,\\\r\n"
      "  ff\r\n"
      "\"dwordAsHex\"=hex(4):02,00,00,00\r\n"
      "\"multi\"=hex(7):41,00,00,00\r\n"
      "\"empty\"=hex:\r\n"
      "\"replaced\"=dword:00000001\r\n"
      "\"REPLACED\"=dword:00000002\r\n"
      "\"removed\"=dword:00000003\r\n"
      "\"removed\"=-\r\n",
      &error);
  ASSERT_TRUE(file) << error;
  struct Expected {
    const char* name;
    const char* value;
  };
  for (const Expected& expected : std::vector<Expected>{
           {"zero", "4:00000000"},
           {"short", "4:1f000000"},
           {"text", "1:433a5c50726f6772616d202246696c657322"},  // C:\Program "Files"
           {"", "1:64656661756c74"},
           {"bytes", "3:01abff"},
           {"dwordAsHex", "4:02000000"},
           {"multi", "7:41000000"},
           {"empty", "3:"},
           {"replaced", "4:02000000"},
           {"removed", "missing"},
           {"absent", "missing"},
       })
    EXPECT_EQ(describe(*file, key, expected.name), expected.value) << expected.name;
  // Keys and names match without regard to case, as in the registry.
  EXPECT_EQ(describe(*file, "hkey_local_machine\\software\\TEST", "ZERO"), "4:00000000");
  EXPECT_EQ(describe(*file, "HKEY_LOCAL_MACHINE\\SOFTWARE", "zero"), "missing");
}

TEST(RegistryFile, ARemovedKeyTakesItsSubkeysAndMayComeBack) {
  std::optional<platform::RegistryFile> file = parsed(std::string("REGEDIT4\n") +
                                                      "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:1\n"
                                                      "[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=dword:2\n"
                                                      "[HKEY_LOCAL_MACHINE\\AB]\n\"v\"=dword:3\n"
                                                      "[-HKEY_LOCAL_MACHINE\\A]\n"
                                                      "[HKEY_LOCAL_MACHINE\\A]\n\"w\"=dword:4\n");
  ASSERT_TRUE(file);
  EXPECT_EQ(describe(*file, "HKEY_LOCAL_MACHINE\\A", "v"), "missing");
  EXPECT_EQ(describe(*file, "HKEY_LOCAL_MACHINE\\A", "w"), "4:04000000");
  EXPECT_EQ(describe(*file, "HKEY_LOCAL_MACHINE\\A\\B", "v"), "missing");
  EXPECT_EQ(describe(*file, "HKEY_LOCAL_MACHINE\\AB", "v"), "4:03000000");  // a sibling, not a subkey
}

TEST(RegistryFile, AnyLineThatDoesNotReadMakesTheWholeFileUnreadable) {
  struct Case {
    std::string text;
    const char* line;  // the line the error names
  };
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const std::string key = "[HKEY_LOCAL_MACHINE\\K]\n";
  const std::vector<Case> cases = {
      {"", nullptr},
      {"\"bUpdater\"=dword:00000000\n", "line 1"},
      {"Windows Registry Editor Version 4.00\n", "line 1"},
      {header + "\"bUpdater\"=dword:00000000\n", "line 2"},
      {header + "[-HKEY_LOCAL_MACHINE\\K]\n\"bUpdater\"=dword:0\n", "line 3"},
      {header + "[HKEY_LOCAL_MACHINE\\K\n", "line 2"},
      {header + "[HKEY_LOCAL_MACHINE\\\\K]\n", "line 2"},
      {header + "[HKEY_LOCAL_MACHINE\\K\\]\n", "line 2"},
      {header + "[]\n", "line 2"},
      {header + key + "\"bUpdater\"=dword:000000000\n", "line 3"},
      {header + key + "\"bUpdater\"=dword:\n", "line 3"},
      {header + key + "\"bUpdater\"=dword:0000000g\n", "line 3"},
      {header + key + "\"bUpdater\"=dword:-1\n", "line 3"},
      {header + key + "\"bUpdater\"=dword:0 ; zero\n", "line 3"},
      {header + key + "\"bUpdater\"=0\n", "line 3"},
      {header + key + "\"bUpdater=dword:00000000\n", "line 3"},
      {header + key + "bUpdater=dword:00000000\n", "line 3"},
      {header + key + "\"bUpdater\" dword:00000000\n", "line 3"},
      {header + key + "\"b\\Updater\"=dword:00000000\n", "line 3"},
      {header + key + "\"text\"=\"unterminated\n", "line 3"},
      {header + key + "\"text\"=\"two\" \"texts\"\n", "line 3"},
      {header + key + "\"bytes\"=hex:1,02\n", "line 3"},
      {header + key + "\"bytes\"=hex:01,,02\n", "line 3"},
      {header + key + "\"bytes\"=hex:01,\n", "line 3"},
      {header + key + "\"bytes\"=hex(123456789):01\n", "line 3"},
      {header + key + "\"bytes\"=hex(4:01\n", "line 3"},
      {header + key + "\"b\0Updater\"=dword:00000000\n"s, "line 3"},
      {header + key + "\"bUpdater\"=dword:00000000\r\r\n", "line 3"},
      {header + key + "\x01\x02\xff\xfe", "line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string error;
    EXPECT_FALSE(parsed(c.text, &error));
    if (c.line) EXPECT_TRUE(error.starts_with(std::string(c.line) + ":")) << error;
    else EXPECT_EQ(error, "no registry file header");
  }
}

class MachinePolicyTest : public ::testing::Test {
 protected:
  void writePolicy(const std::string& text, fs::perms perms = fs::perms(0644)) {
    fs::path path = platform::machinePolicyFilePath();
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, perms);
  }

  // The answer for "bUpdater" under kKey: the result and, for 0, the number; for 1610 the problem.
  std::string query() {
    std::uint32_t value = 12345;
    std::string problem;
    platform::Win32Error error = platform::queryMachinePolicyDword(kKey, "bUpdater", value, &problem);
    if (error == platform::kErrorSuccess) return "0:" + std::to_string(value);
    if (error == platform::kErrorBadConfiguration) return "1610:" + problem;
    EXPECT_EQ(value, 12345u) << "a failed query leaves the value";
    return std::to_string(error);
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(MachinePolicyTest, AMissingValueAndAValueOfZeroStayDistinct) {
  EXPECT_EQ(platform::machinePolicyFilePath(), sandbox_.root().string() + "/etc/opt/zarvo/machine-policy.reg");
  struct Case {
    const char* name;
    std::string text;  // empty: no file
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"no file", "", "2"},
      {"no key", std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"bUpdater\"=dword:00000000\r\n", "2"},
      {"the key under another hive",
       std::string(kHeader) + "[HKEY_CURRENT_USER\\" + kKey + "]\r\n\"bUpdater\"=dword:00000000\r\n", "2"},
      {"no value", std::string(kHeader) + kKeyLine + "\"bOther\"=dword:00000000\r\n", "2"},
      {"a removed value", std::string(kHeader) + kKeyLine + "\"bUpdater\"=dword:0\r\n\"bUpdater\"=-\r\n", "2"},
      {"zero", std::string(kHeader) + kKeyLine + "\"bUpdater\"=dword:00000000\r\n", "0:0"},
      {"one", std::string(kHeader) + kKeyLine + "\"bUpdater\"=dword:00000001\r\n", "0:1"},
      {"the largest", std::string(kHeader) + kKeyLine + "\"bUpdater\"=dword:ffffffff\r\n", "0:4294967295"},
      {"a string", std::string(kHeader) + kKeyLine + "\"bUpdater\"=\"0\"\r\n", "1630"},
      {"eight bytes", std::string(kHeader) + kKeyLine + "\"bUpdater\"=hex(b):00,00,00,00,00,00,00,00\r\n", "1630"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(platform::machinePolicyFilePath());
    if (!c.text.empty()) writePolicy(c.text);
    EXPECT_EQ(query(), c.answer);
  }
}

TEST_F(MachinePolicyTest, AFileThatDoesNotReadCountsForNothingAndSaysWhy) {
  writePolicy(std::string(kHeader) + kKeyLine + "\"bUpdater\"=dword:00000000\r\n\"broken\"=dword:zz\r\n");
  EXPECT_EQ(query(), "1610:machine policy file " + platform::machinePolicyFilePath() +
                         " is not used: line 5: value data of no known form");
  writePolicy(std::string(kHeader) + kKeyLine + "\"bUpdater\"=dword:00000000\r\n" +
              std::string(1 << 20, ';'));
  EXPECT_EQ(query(), "1610:machine policy file " + platform::machinePolicyFilePath() +
                         " is not used: it is larger than 1 MiB");
}

TEST_F(MachinePolicyTest, OnlyAFileNoOtherAccountCouldHaveWrittenCounts) {
  const std::string zero = std::string(kHeader) + kKeyLine + "\"bUpdater\"=dword:00000000\r\n";
  const std::string path = platform::machinePolicyFilePath();
  const std::string prefix = "1610:machine policy file " + path + " is not used: ";
  writePolicy(zero);
  ASSERT_EQ(query(), "0:0");

  fs::permissions(path, fs::perms(0664));
  EXPECT_EQ(query(), prefix + "another account could have written it");
  fs::permissions(path, fs::perms(0646));
  EXPECT_EQ(query(), prefix + "another account could have written it");
  fs::permissions(path, fs::perms(0644));

  fs::path folder = fs::path(path).parent_path();
  fs::permissions(folder, fs::perms(0777));  // another account could replace the file
  EXPECT_EQ(query(), prefix + "its folder could be changed by another account");
  fs::permissions(folder, fs::perms(0755));

  fs::rename(path, path + ".real");
  fs::create_symlink(path + ".real", path);
  EXPECT_EQ(query(), prefix + "it is a link");
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(query(), prefix + "it is not a regular file");  // and the read does not wait for a writer
  fs::remove(path);
  fs::rename(path + ".real", path);
  EXPECT_EQ(query(), "0:0");

  if (geteuid() != 0) GTEST_SKIP() << "giving the file to another account needs root";
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // nobody
  EXPECT_EQ(query(), prefix + "another account could have written it");
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(chown(folder.parent_path().c_str(), 65534, 65534), 0);  // a folder on the way
  EXPECT_TRUE(query().starts_with(prefix + "the folder ")) << query();
  ASSERT_EQ(chown(folder.parent_path().c_str(), 0, 0), 0);
  EXPECT_EQ(query(), "0:0");
}

}  // namespace
