// Shared pieces of the service-client tests: a sandbox whose settings name this process's test keys
// and IV, the lines the service client logged (its callback and the dispatch logger), and the store.
#pragma once

#include "runtime/kv_store.h"
#include "runtime/log_target_registry.h"
#include "runtime/plx_object.h"
#include "runtime/vosk_log_target.h"
#include "runtime/wide_path.h"
#include "serviceclient/tyx_log.h"
#include "testpeers/vendorcrypto/rsa_key_pair.h"
#include "testpeers/vendorcrypto/service_envelope.h"
#include "tests/runtime/log_test_support.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zjqtest {

inline constexpr const char* kUploadSubdomain = "PelkinDataUploadV2";
inline constexpr const char* kTestIvHex = "00112233445566778899aabbccddeeff";
inline constexpr vendorpeer::AesIv kTestIv = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                              0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// The service's key pair and the table-signing key pair, made once per test process.
struct TestKeys {
  vendorpeer::RsaKeyPair service = vendorpeer::RsaKeyPair::generate();
  vendorpeer::RsaKeyPair dispatch = vendorpeer::RsaKeyPair::generate();
};
inline const TestKeys& testKeys() {
  static const TestKeys keys;
  return keys;
}

// The settings lines that name this process's test keys and IV.
inline std::string testKeySettings() {
  return "serviceClient.initialisationVector = " + std::string(kTestIvHex) + "\n" +
         "serviceClient.servicePublicKeyModulus = " + testKeys().service.modulusHex() + "\n" +
         "serviceClient.dispatchVerificationKeyModulus = " + testKeys().dispatch.modulusHex() + "\n";
}

struct TyxLine {
  int level;
  std::string text;
};

class TyxLines {
 public:
  static TyxLines& instance() {
    static TyxLines lines;
    return lines;
  }
  static int record(int level, const char* text) {
    std::lock_guard<std::mutex> hold(instance().mutex_);
    instance().lines_.push_back({level, text});
    return 0;
  }
  std::vector<TyxLine> take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<TyxLine> lines_;
};

// True when `lines` hold a line of `level` with exactly `text`.
inline bool tyxLogged(const std::vector<TyxLine>& lines, int level, const std::string& text) {
  for (const TyxLine& line : lines)
    if (line.level == level && line.text == text) return true;
  return false;
}

// True when `lines` hold a line of `level` that begins with `prefix`.
inline bool loggedWithPrefix(const std::vector<TyxLine>& lines, int level, const std::string& prefix) {
  for (const TyxLine& line : lines)
    if (line.level == level && line.text.starts_with(prefix)) return true;
  return false;
}

// The upload identifiers' store values.
inline std::optional<std::string> storedValue(const char* key) {
  _PLXStore* store = plxGetStore(nullptr);
  char buffer[256] = {};
  int result = plxStoreGetValue(store, buffer, sizeof buffer, key, kUploadSubdomain, true);
  plxRelease(store);
  if (result != kPlxStoreDone) return std::nullopt;
  return std::string(buffer);
}
inline void storeValue(const char* key, const std::string& value) {
  _PLXStore* store = plxGetStore(nullptr);
  ASSERT_EQ(plxStoreSetValue(store, value.c_str(), key, kUploadSubdomain, true), kPlxStoreDone);
  plxRelease(store);
}

class ServiceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSettings("");
    TyxLines::instance().take();
    setTyxLogCallback(&TyxLines::record);
    dispatchTarget_ = std::make_unique<vosk::LogTargetDefault>("VOSKLIB_DISPATCH_CLIENT");
    dispatchTarget_->setEncoding(vosk::kLogEncodingUtf8);
    dispatchTarget_->setLogFile(u"dispatch-test.log", vosk::wideOf(sandbox_.temp()).c_str());
    dispatchTarget_->setLogLevel(0);
    ASSERT_TRUE(vosk::LogTargetRegistry::instance().addTarget(dispatchTarget_.get()));
  }
  void TearDown() override {
    setTyxLogCallback(nullptr);
    vosk::LogTargetRegistry::instance().removeTarget(dispatchTarget_.get());
  }

  // The sandbox's settings: this process's test keys and IV, then `more` lines.
  void writeSettings(const std::string& more) { sandbox_.writeSettings(testKeySettings() + more); }

  std::string dispatchLog() const { return sandbox_.temp() + "/dispatch-test.log"; }

  // The messages the dispatch logger wrote since the test began (or since the last call of
  // forgetDispatchLines), and their level names.
  std::vector<std::pair<std::string, std::string>> dispatchLines() const {
    std::vector<std::string> written = logLines(dispatchLog());
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::size_t i = std::min(dispatchLinesForgotten_, written.size()); i < written.size(); ++i) {
      std::vector<std::string> fields = lineFields(written[i]);
      lines.emplace_back(fields.size() > 1 ? fields[1] : "", fields.back());
    }
    return lines;
  }
  void forgetDispatchLines() { dispatchLinesForgotten_ = logLines(dispatchLog()).size(); }

  bool dispatchLogged(const std::string& level, const std::string& message) const {
    for (const auto& [lineLevel, text] : dispatchLines())
      if (lineLevel == "[" + level + "]" && text == message) return true;
    return false;
  }

  Sandbox sandbox_;
  std::unique_ptr<vosk::LogTargetDefault> dispatchTarget_;
  std::size_t dispatchLinesForgotten_ = 0;
};

}  // namespace zjqtest
