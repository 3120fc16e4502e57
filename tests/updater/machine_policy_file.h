// The sandbox's machine policy file, written as an administrator would write it.
#pragma once

#include "platform/registry/machine_policy.h"
#include "updater/update_policy.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zjqtest {

inline void writeMachinePolicyText(const std::string& text) {
  std::filesystem::path path = platform::machinePolicyFilePath();
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::permissions(path, std::filesystem::perms(0644));
}

// "bUpdater" = `values[i]` under the i-th policy key (nullptr: the key without the value).
inline void writeMachinePolicy(const std::vector<const char*>& values) {
  std::vector<std::string> keys = policyKeys();
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += "\r\n[HKEY_LOCAL_MACHINE\\" + keys[i] + "]\r\n";
    if (values[i]) text += std::string("\"bUpdater\"=") + values[i] + "\r\n";
  }
  writeMachinePolicyText(text);
}

}  // namespace zjqtest
