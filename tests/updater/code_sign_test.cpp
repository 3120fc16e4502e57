#include "updater/code_sign_wrapper.h"

#include "platform/files/folders.h"
#include "runtime/default_log_file.h"
#include "runtime/vosk_text.h"
#include "tests/support/code_signing_fixture.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

namespace {

constexpr char kComponent[] = "ZarvoJQCodeSignWrapper";

struct LogLine {
  std::string level;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LogLine& line) { return out << line.level << " " << line.message; }

// The check's lines in the sandbox's default log file: level name and message.
std::vector<LogLine> wrapperLines(const std::string& logFile) {
  std::string bytes = zjqtest::fileBytes(logFile);
  std::vector<LogLine> lines;
  for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = bytes.substr(start, end - start);
    std::vector<std::string> fields;
    for (std::size_t from = 0, at;; from = at + 3) {
      at = line.find(" | ", from);
      fields.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
    }
    if (fields.size() >= 10 && fields[5] == kComponent) lines.push_back({fields[1], fields.back()});
  }
  return lines;
}

enum class Outcome { Accepted, NoSignature, TrustFailed, UnknownSigner };

const LogLine kSignatureFound{"[INFO]", "Signature found"};
const LogLine kNoSignature{"[DEBUG]", "No signature found"};
const LogLine kChecking{"[INFO]", "Found valid signature, checking if signed by Zarvo or not"};
const LogLine kSigned{"[INFO]", "Client app successfully signed"};
const LogLine kUnknownSigner{"[DEBUG]", "Unknown Signer"};
const LogLine kSelfCheck{"[INFO]", "Signature Self Signing Check"};
const LogLine kNoPath{"[DEBUG]", "No input file path"};

// What one check logs for each outcome after its own first line.
std::vector<LogLine> linesFor(Outcome outcome, bool selfCheck) {
  switch (outcome) {
    case Outcome::Accepted:
      return {kSignatureFound, kChecking, kSignatureFound, kSigned};
    case Outcome::UnknownSigner:
      return {kSignatureFound, kChecking, kSignatureFound, kUnknownSigner};
    case Outcome::TrustFailed:
      return {kNoSignature};
    case Outcome::NoSignature:  // each trust run logs it, then the caller
      if (selfCheck) return {kNoSignature, kNoSignature, kNoSignature};
      return {kNoSignature, kNoSignature};
  }
  return {};
}

class CodeSignCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixture_ = new zjqtest::CodeSigningFixture; }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }

  void SetUp() override { freshSandbox(""); }
  void TearDown() override {
    log_.reset();
    sandbox_.reset();
  }

  // A new sandbox with its own log file and revocation cache (root A's list only), plus `extraSettings`.
  void freshSandbox(const std::string& extraSettings) {
    log_.reset();
    sandbox_.reset();
    sandbox_.emplace();
    std::string cache = (sandbox_->root() / "crlcache").string();
    fixture_->seedCache(cache);
    sandbox_->writeSettings(fixture_->settings(cache) + extraSettings);
    log_ = std::make_unique<DefaultLogFile>();
    ZarvoJQCodeSignWrapper::setLoggingService(log_->service());
  }

  // The check's lines logged while `run` ran.
  std::vector<LogLine> linesOf(const std::function<void()>& run) const {
    std::string logFile = sandbox_->temp() + "/zarvojq.log";
    std::size_t before = wrapperLines(logFile).size();
    run();
    std::vector<LogLine> all = wrapperLines(logFile);
    return std::vector<LogLine>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }

  struct Run {
    bool answer;
    std::vector<LogLine> lines;
  };
  Run verifyFile(const std::vector<std::string>& names, const std::string& path) const {
    Run run{};
    run.lines = linesOf([&] { run.answer = ZarvoJQCodeSignWrapper::verifyFileSignature(names, path); });
    return run;
  }
  Run verifySelf(const std::string& path) const {
    Run run{};
    run.lines = linesOf([&] { run.answer = ZarvoJQCodeSignWrapper::verifySelfSigned(path); });
    return run;
  }

  static zjqtest::CodeSigningFixture* fixture_;
  std::optional<zjqtest::Sandbox> sandbox_;
  std::unique_ptr<DefaultLogFile> log_;
};

zjqtest::CodeSigningFixture* CodeSignCheck::fixture_ = nullptr;

struct SignCase {
  const char* file;
  std::vector<std::string> callerNames;
  Outcome fileCheck;       // verifyFileSignature, first
  Outcome selfCheck;       // verifySelfSigned, second
  Outcome fileCheckAfter;  // verifyFileSignature once more
};

const SignCase kSignCases[] = {
    {"systems-counter.exe", {}, Outcome::Accepted, Outcome::Accepted, Outcome::Accepted},
    {"systemsDot-rfc3161.exe", {}, Outcome::Accepted, Outcome::Accepted, Outcome::Accepted},
    {"inc-counter.exe", {}, Outcome::Accepted, Outcome::Accepted, Outcome::Accepted},
    {"unsigned.exe", {}, Outcome::NoSignature, Outcome::NoSignature, Outcome::NoSignature},
    {"changed.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"untrusted-root.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"no-opus.exe", {}, Outcome::UnknownSigner, Outcome::UnknownSigner, Outcome::UnknownSigner},
    {"opus-without-name.exe", {}, Outcome::UnknownSigner, Outcome::UnknownSigner, Outcome::UnknownSigner},
    {"no-timestamp.exe", {}, Outcome::UnknownSigner, Outcome::UnknownSigner, Outcome::UnknownSigner},
    {"untrusted-tsa.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"stamp-other-data.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"lower-case.exe", {}, Outcome::UnknownSigner, Outcome::UnknownSigner, Outcome::UnknownSigner},
    {"lower-case.exe", {"zarvo inc."}, Outcome::Accepted, Outcome::UnknownSigner, Outcome::Accepted},
    {"other-vendor.exe", {}, Outcome::UnknownSigner, Outcome::UnknownSigner, Outcome::UnknownSigner},
    {"other-vendor.exe", {"Someone Else", "Other Vendor Ltd"}, Outcome::Accepted, Outcome::UnknownSigner,
     Outcome::Accepted},
    {"other-vendor.exe", {"other vendor ltd"}, Outcome::UnknownSigner, Outcome::UnknownSigner, Outcome::UnknownSigner},
    {"revoked.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"no-code-signing-usage.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"crl-by-file.exe", {}, Outcome::TrustFailed, Outcome::Accepted, Outcome::Accepted},
    {"crl-by-http.exe", {}, Outcome::TrustFailed, Outcome::Accepted, Outcome::Accepted},
    {"expired-inside-stamp.exe", {}, Outcome::Accepted, Outcome::Accepted, Outcome::Accepted},
    {"expired-outside-stamp.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"crafted-valid.exe", {}, Outcome::Accepted, Outcome::Accepted, Outcome::Accepted},
    {"crafted-nul-name.exe", {}, Outcome::UnknownSigner, Outcome::UnknownSigner, Outcome::UnknownSigner},
    {"crafted-nul-name.exe", {"Zarvo Inc.", std::string("Zarvo Inc.\0 Other", 17)}, Outcome::UnknownSigner,
     Outcome::UnknownSigner, Outcome::UnknownSigner},
    {"crafted-trailing-bytes.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"crafted-intermediate-not-for-code.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed, Outcome::TrustFailed},
    {"crafted-intermediate-without-usage.exe", {}, Outcome::Accepted, Outcome::Accepted, Outcome::Accepted},
    {"crafted-leaf-without-digital-signature.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed,
     Outcome::TrustFailed},
    {"crafted-leaf-without-key-usage.exe", {}, Outcome::Accepted, Outcome::Accepted, Outcome::Accepted},
    {"crafted-stamp-intermediate-not-for-stamps.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed,
     Outcome::TrustFailed},
    {"crafted-stamp-under-stamping-intermediate.exe", {}, Outcome::Accepted, Outcome::Accepted, Outcome::Accepted},
    {"crafted-stamp-without-digital-signature.exe", {}, Outcome::TrustFailed, Outcome::TrustFailed,
     Outcome::TrustFailed},
};

TEST_F(CodeSignCheck, AnswersAndLogLinesForEachSignedFile) {
  for (const SignCase& c : kSignCases) {
    std::string names;
    for (const std::string& name : c.callerNames) names += " [" + name + "]";
    SCOPED_TRACE(std::string(c.file) + names);
    freshSandbox("");
    std::string path = fixture_->path(c.file);

    Run first = verifyFile(c.callerNames, path);
    EXPECT_EQ(first.answer, c.fileCheck == Outcome::Accepted);
    EXPECT_EQ(first.lines, linesFor(c.fileCheck, false));

    Run self = verifySelf(path);
    EXPECT_EQ(self.answer, c.selfCheck == Outcome::Accepted);
    std::vector<LogLine> expectedSelf{kSelfCheck};
    for (const LogLine& line : linesFor(c.selfCheck, true)) expectedSelf.push_back(line);
    EXPECT_EQ(self.lines, expectedSelf);

    Run after = verifyFile(c.callerNames, path);
    EXPECT_EQ(after.answer, c.fileCheckAfter == Outcome::Accepted);
    EXPECT_EQ(after.lines, linesFor(c.fileCheckAfter, false));
  }
}

TEST_F(CodeSignCheck, EmptyPathIsRefusedBeforeAnyCheck) {
  EXPECT_EQ(verifyFile({}, "").lines, std::vector<LogLine>{kNoPath});
  EXPECT_EQ(verifySelf("").lines, std::vector<LogLine>{kNoPath});
  std::vector<LogLine> self = linesOf([] { EXPECT_FALSE(ZarvoJQCodeSignWrapper::selfSigningCheck(u"")); });
  EXPECT_EQ(self, (std::vector<LogLine>{kSelfCheck, kNoPath}));
  std::string name = "untouched";
  EXPECT_FALSE(ZarvoJQCodeSignWrapper::checkSignerName({}, u"", name));
  EXPECT_EQ(name, "untouched");
}

TEST_F(CodeSignCheck, SignerNameIsHandedOutAlsoWhenNotAccepted) {
  std::string name;
  std::u16string path = vosk::utf8ToWide(fixture_->path("other-vendor.exe").c_str()).value();
  EXPECT_FALSE(ZarvoJQCodeSignWrapper::checkSignerName({}, path, name));
  EXPECT_EQ(name, "Other Vendor Ltd");
  EXPECT_TRUE(ZarvoJQCodeSignWrapper::checkSignerName({u"Other Vendor Ltd"}, path, name));
}

TEST_F(CodeSignCheck, BuiltInSignerNamesAreSettings) {
  freshSandbox("codeSign.signerName3 = Other Vendor Ltd\n");
  EXPECT_TRUE(verifySelf(fixture_->path("other-vendor.exe")).answer);
  EXPECT_FALSE(verifySelf(fixture_->path("inc-counter.exe")).answer);
  EXPECT_TRUE(verifySelf(fixture_->path("systems-counter.exe")).answer);
}

TEST_F(CodeSignCheck, TrustBundleAndCacheDefaultToTheConfigurationAndStateFolders) {
  log_.reset();
  sandbox_.reset();
  sandbox_.emplace();
  std::string configuration = platform::folderPath(platform::Folder::Configuration);
  std::filesystem::create_directories(configuration);
  std::filesystem::copy_file(fixture_->trustBundle(), configuration + "/codesign-trust.pem");
  log_ = std::make_unique<DefaultLogFile>();
  ZarvoJQCodeSignWrapper::setLoggingService(log_->service());
  std::string path = fixture_->path("inc-counter.exe");
  EXPECT_FALSE(verifyFile({}, path).answer) << "no revocation list is cached yet";
  fixture_->seedCache(platform::folderPath(platform::Folder::State) + "/crlcache");
  EXPECT_TRUE(verifyFile({}, path).answer);
}

TEST_F(CodeSignCheck, ConcurrentChecksShareTheCacheSafely) {
  // Each round starts all threads at once with root B's list missing from the one cache, so they
  // fetch it and write it there side by side; no check may take a list that is still being written.
  constexpr int kThreads = 16;
  constexpr int kRounds = 20;
  std::filesystem::path cache = sandbox_->root() / "crlcache";
  std::set<std::filesystem::path> seeded;
  for (const auto& entry : std::filesystem::directory_iterator(cache)) seeded.insert(entry.path());
  auto dropFetchedLists = [&]() noexcept {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(cache, ignored))
      if (!seeded.contains(entry.path())) std::filesystem::remove(entry.path(), ignored);
  };
  std::barrier roundStart(kThreads, dropFetchedLists);
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  std::atomic<int> refusedUnsigned{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        roundStart.arrive_and_wait();
        if (ZarvoJQCodeSignWrapper::verifySelfSigned(fixture_->path("crl-by-file.exe"))) ++accepted;
        if (!ZarvoJQCodeSignWrapper::verifyFileSignature({}, fixture_->path("unsigned.exe"))) ++refusedUnsigned;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(accepted.load(), kThreads * kRounds);
  EXPECT_EQ(refusedUnsigned.load(), kThreads * kRounds);
  EXPECT_TRUE(verifyFile({}, fixture_->path("crl-by-file.exe")).answer);
}

}  // namespace
