#include "platform/signing/code_signature.h"
#include "platform/signing/signature_trailer.h"
#include "platform/signing/signed_message.h"
#include "tests/support/code_signing_fixture.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <filesystem>
#include <memory>

namespace {

using namespace platform;

class CodeSignatureTrust : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixture_ = new zjqtest::CodeSigningFixture; }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }

  void SetUp() override {
    freshCache();
    policy_.trustBundle = fixture_->trustBundle();
    policy_.crlCacheFolder = cache_;
    policy_.fetchTimeoutMs = 5000;
  }
  void TearDown() override { std::filesystem::remove_all(cache_); }

  // A new revocation cache holding root A's list only.
  void freshCache() {
    if (!cache_.empty()) std::filesystem::remove_all(cache_);
    cache_ = fixture_->path("cache-" + std::to_string(++caches_));
    fixture_->seedCache(cache_);
    policy_.crlCacheFolder = cache_;
  }

  TrustVerdict verify(const std::string& name, RevocationRetrieval retrieval) const {
    return verifyFileTrust(fixture_->path(name), retrieval, policy_);
  }

  static zjqtest::CodeSigningFixture* fixture_;
  static inline int caches_ = 0;
  std::string cache_;
  TrustPolicy policy_;
};

zjqtest::CodeSigningFixture* CodeSignatureTrust::fixture_ = nullptr;

struct TrustCase {
  const char* file;
  TrustResult cacheOnly;         // first check, revocation lists from the cache only
  TrustResult network;           // then with retrieval allowed
  TrustResult cacheOnlyAfter;    // then from the cache again
  bool stamped;                  // the verdict carries a time-stamp's time
};

const TrustCase kTrustCases[] = {
    {"systems-counter.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"systemsDot-rfc3161.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"no-timestamp.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, false},
    {"no-opus.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"unsigned.exe", kTrustNoSignature, kTrustNoSignature, kTrustNoSignature, false},
    {"changed.exe", kTrustBadDigest, kTrustBadDigest, kTrustBadDigest, false},
    {"untrusted-root.exe", kCertUntrustedRoot, kCertUntrustedRoot, kCertUntrustedRoot, true},
    {"untrusted-tsa.exe", kTrustTimeStamp, kTrustTimeStamp, kTrustTimeStamp, false},
    {"stamp-other-data.exe", kTrustTimeStamp, kTrustTimeStamp, kTrustTimeStamp, false},
    {"revoked.exe", kCertRevoked, kCertRevoked, kCertRevoked, true},
    {"no-code-signing-usage.exe", kCertWrongUsage, kCertWrongUsage, kCertWrongUsage, true},
    {"crl-by-file.exe", kRevocationOffline, kTrustSuccess, kTrustSuccess, true},
    {"crl-by-http.exe", kRevocationOffline, kTrustSuccess, kTrustSuccess, true},
    {"expired-inside-stamp.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"expired-outside-stamp.exe", kCertExpired, kCertExpired, kCertExpired, true},
    {"expired-unstamped.exe", kCertExpired, kCertExpired, kCertExpired, false},
    {"crafted-valid.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"crafted-nul-name.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"crafted-trailing-bytes.exe", kTrustSubjectFormUnknown, kTrustSubjectFormUnknown, kTrustSubjectFormUnknown,
     false},
    {"crafted-intermediate-not-for-code.exe", kCertWrongUsage, kCertWrongUsage, kCertWrongUsage, true},
    {"crafted-intermediate-without-usage.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"crafted-leaf-without-digital-signature.exe", kCertWrongUsage, kCertWrongUsage, kCertWrongUsage, true},
    {"crafted-leaf-without-key-usage.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"crafted-stamp-intermediate-not-for-stamps.exe", kTrustTimeStamp, kTrustTimeStamp, kTrustTimeStamp, false},
    {"crafted-stamp-under-stamping-intermediate.exe", kTrustSuccess, kTrustSuccess, kTrustSuccess, true},
    {"crafted-stamp-without-digital-signature.exe", kTrustTimeStamp, kTrustTimeStamp, kTrustTimeStamp, false},
};

TEST_F(CodeSignatureTrust, EachFixtureFileGetsItsResultAndNetworkFetchesFillTheCache) {
  for (const TrustCase& c : kTrustCases) {
    SCOPED_TRACE(c.file);
    freshCache();
    int requestsBefore = fixture_->server().requests();
    TrustVerdict first = verify(c.file, RevocationRetrieval::CacheOnly);
    EXPECT_EQ(first.result, c.cacheOnly) << std::hex << first.result << " " << first.detail;
    EXPECT_EQ(first.result == kTrustSuccess, first.detail.empty()) << first.detail;
    if (first.result == kTrustSuccess) {
      EXPECT_EQ(first.signedAt.has_value(), c.stamped);
    }
    EXPECT_EQ(fixture_->server().requests(), requestsBefore) << "the cache-only check went to the network";
    TrustVerdict second = verify(c.file, RevocationRetrieval::Network);
    EXPECT_EQ(second.result, c.network) << std::hex << second.result << " " << second.detail;
    TrustVerdict third = verify(c.file, RevocationRetrieval::CacheOnly);
    EXPECT_EQ(third.result, c.cacheOnlyAfter) << std::hex << third.result << " " << third.detail;
  }
}

TEST_F(CodeSignatureTrust, LoopbackDistributionPointIsAskedOnlyWhenTheCacheLacksTheList) {
  int before = fixture_->server().requests();
  EXPECT_EQ(verify("crl-by-http.exe", RevocationRetrieval::Network).result, kTrustSuccess);
  EXPECT_EQ(fixture_->server().requests(), before + 1);
  EXPECT_EQ(verify("crl-by-http.exe", RevocationRetrieval::Network).result, kTrustSuccess);
  EXPECT_EQ(fixture_->server().requests(), before + 1) << "a cached current list must be used";
}

TEST_F(CodeSignatureTrust, TimeStampGivesTheVerificationTime) {
  TrustVerdict verdict = verify("expired-inside-stamp.exe", RevocationRetrieval::CacheOnly);
  ASSERT_EQ(verdict.result, kTrustSuccess) << verdict.detail;
  ASSERT_TRUE(verdict.signedAt.has_value());
  EXPECT_EQ(*verdict.signedAt, 1590969600);  // 2020-06-01T00:00:00Z
}

TEST_F(CodeSignatureTrust, OnlyTheConfiguredBundleAndCurrentListsCount) {
  // The unstamped file: its leaf chain is the first one checked.
  TrustPolicy noBundle = policy_;
  noBundle.trustBundle = fixture_->path("missing.pem");
  EXPECT_EQ(verifyFileTrust(fixture_->path("no-timestamp.exe"), RevocationRetrieval::CacheOnly, noBundle).result,
            kCertUntrustedRoot);

  // Root A's list under the name of a fetch still being written: not in the cache yet.
  std::filesystem::rename(cache_ + "/rootA.crl", cache_ + "/.fetch-Q7xK2p");
  EXPECT_EQ(verify("no-timestamp.exe", RevocationRetrieval::CacheOnly).result, kRevocationOffline);
  std::filesystem::remove(cache_ + "/.fetch-Q7xK2p");

  // An outdated list of root A replaces the current one: nothing current is left for the leaf.
  zjqtest::runSigntool({"make-crl", "--issuer-cert", fixture_->path("rootA.pem"), "--issuer-key",
                        fixture_->path("rootA.key"), "--out", cache_ + "/old.crl", "--this-update", "now-20d",
                        "--next-update", "now-1d"});
  EXPECT_EQ(verify("no-timestamp.exe", RevocationRetrieval::CacheOnly).result, kRevocationOffline);
  // A list signed by another CA under root A's name is not root A's list.
  zjqtest::runSigntool({"make-crl", "--issuer-cert", fixture_->path("rootA.pem"), "--issuer-key",
                        fixture_->path("rootU.key"), "--out", cache_ + "/forged.crl"});
  EXPECT_EQ(verify("no-timestamp.exe", RevocationRetrieval::CacheOnly).result, kRevocationOffline);
}

TEST_F(CodeSignatureTrust, UnusableDistributionPointsLeaveRevocationUnknown) {
  auto signWithPoint = [&](const std::string& url) {
    zjqtest::runSigntool({"make-cert", "--cn", "Zarvo Inc.", "--issuer-cert", fixture_->path("rootB.pem"),
                          "--issuer-key", fixture_->path("rootB.key"), "--out-cert", cache_ + "/leaf.pem",
                          "--out-key", cache_ + "/leaf.key", "--crl-url", url});
    zjqtest::runSigntool({"sign", "--in", fixture_->path("content.bin"), "--out", cache_ + "/signed.exe", "--cert",
                          cache_ + "/leaf.pem", "--key", cache_ + "/leaf.key", "--program-name", "ZarvoJQ Client"});
    return verifyFileTrust(cache_ + "/signed.exe", RevocationRetrieval::Network, policy_).result;
  };
  EXPECT_EQ(signWithPoint(fixture_->server().url("missing.crl")), kRevocationOffline);
  EXPECT_EQ(signWithPoint("file://" + fixture_->path("missing.crl")), kRevocationOffline);
  EXPECT_EQ(signWithPoint("ftp://127.0.0.1/rootB.crl"), kRevocationOffline);
  policy_.maxCrlBytes = 64;
  EXPECT_EQ(signWithPoint(fixture_->server().url("rootB.crl")), kRevocationOffline) << "a list above the size limit";
  policy_.maxCrlBytes = 1 << 20;
  EXPECT_EQ(signWithPoint(fixture_->server().url("rootB.crl")), kTrustSuccess);
}

TEST_F(CodeSignatureTrust, MalformedTrailersAreInvalidNotUnsigned) {
  std::string content = zjqtest::fileBytes(fixture_->path("content.bin"));
  std::string signedFile = zjqtest::fileBytes(fixture_->path("systems-counter.exe"));
  std::string magic(kSignatureMagic, sizeof kSignatureMagic);
  auto trailer = [&](std::uint32_t length) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(length >> shift);
    return bytes + magic;
  };
  struct Case {
    const char* name;
    std::string bytes;
    TrustResult expected;
  };
  const Case cases[] = {
      {"empty", "", kTrustNoSignature},
      {"shorter than a trailer", "ZJQSIG01", kTrustNoSignature},
      {"magic alone", magic, kTrustNoSignature},
      {"zero length", content + trailer(0), kTrustSubjectFormUnknown},
      {"length beyond the file", "abc" + trailer(4), kTrustSubjectFormUnknown},
      {"length beyond the limit", content + trailer(kMaxSignatureSize + 1), kTrustSubjectFormUnknown},
      {"garbage signature", content + "not DER at all" + trailer(14), kTrustSubjectFormUnknown},
      {"signature cut short",
       signedFile.substr(0, signedFile.size() - kSignatureTrailerSize - 1) +
           trailer(static_cast<std::uint32_t>(signedFile.size() - content.size() - kSignatureTrailerSize - 1)),
       kTrustSubjectFormUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = cache_ + "/case.bin";
    zjqtest::writeBytes(path, c.bytes);
    EXPECT_EQ(verifyFileTrust(path, RevocationRetrieval::CacheOnly, policy_).result, c.expected);
  }
  EXPECT_EQ(verifyFileTrust(cache_ + "/absent.bin", RevocationRetrieval::CacheOnly, policy_).result,
            kTrustFileUnreadable);
}

TEST_F(CodeSignatureTrust, SignedMessageShowsSignerAttributesAndCertificates) {
  std::optional<SignedMessage> message = SignedMessage::openEmbedded(fixture_->path("systems-counter.exe"));
  ASSERT_TRUE(message);
  std::optional<SignerInformation> signer = message->signerInformation(0);
  ASSERT_TRUE(signer);
  EXPECT_FALSE(message->signerInformation(1));
  std::optional<SigningCertificate> certificate = message->findCertificate(signer->issuer, signer->serialNumber);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(certificate->simpleDisplayName(), "Zarvo Systems Incorporated");
  EXPECT_EQ(certificate->issuerSimpleDisplayName(), "Zarvo Test rootA");
  EXPECT_FALSE(message->findCertificate(signer->issuer, {0x01}));

  bool foundOpus = false;
  for (const SignatureAttribute& attribute : signer->authenticatedAttributes) {
    if (attribute.oid != kOidOpusInfo) continue;
    foundOpus = true;
    ASSERT_EQ(attribute.values.size(), 1u);
    std::optional<OpusInformation> opus = decodeOpusInformation(attribute.values[0]);
    ASSERT_TRUE(opus);
    EXPECT_EQ(opus->programName.value_or(""), "ZarvoJQ Client");
  }
  EXPECT_TRUE(foundOpus);
  ASSERT_EQ(signer->unauthenticatedAttributes.size(), 1u);
  ASSERT_EQ(signer->unauthenticatedAttributes[0].oid, kOidCounterSignature);
  std::optional<SignerInformation> stamp = decodeSignerInformation(signer->unauthenticatedAttributes[0].values.at(0));
  ASSERT_TRUE(stamp);
  std::optional<SigningCertificate> stamper = message->findCertificate(stamp->issuer, stamp->serialNumber);
  ASSERT_TRUE(stamper);
  EXPECT_EQ(stamper->simpleDisplayName(), "Zarvo Test TSA");

  std::optional<SignedMessage> rfc = SignedMessage::openEmbedded(fixture_->path("systemsDot-rfc3161.exe"));
  ASSERT_TRUE(rfc);
  std::optional<SignerInformation> rfcSigner = rfc->signerInformation(0);
  ASSERT_TRUE(rfcSigner);
  ASSERT_EQ(rfcSigner->unauthenticatedAttributes.at(0).oid, kOidRfc3161TimeStamp);
  std::optional<SignedMessage> token = SignedMessage::openBlob(rfcSigner->unauthenticatedAttributes[0].values.at(0));
  ASSERT_TRUE(token);
  std::optional<SignerInformation> tokenSigner = token->signerInformation(0);
  ASSERT_TRUE(tokenSigner);
  std::optional<SigningCertificate> tokenStamper = token->findCertificate(tokenSigner->issuer, tokenSigner->serialNumber);
  ASSERT_TRUE(tokenStamper);
  EXPECT_EQ(tokenStamper->simpleDisplayName(), "Zarvo Test TSA");

  EXPECT_FALSE(SignedMessage::openEmbedded(fixture_->path("unsigned.exe")));
  EXPECT_TRUE(SignedMessage::openEmbedded(fixture_->path("crafted-valid.exe")));
  EXPECT_FALSE(SignedMessage::openEmbedded(fixture_->path("crafted-trailing-bytes.exe")))
      << "bytes between the signature and its trailer";
}

TEST_F(CodeSignatureTrust, DisplayNameKeepsEveryCharacterOfTheName) {
  std::optional<SignedMessage> message = SignedMessage::openEmbedded(fixture_->path("crafted-nul-name.exe"));
  ASSERT_TRUE(message);
  std::optional<SignerInformation> signer = message->signerInformation(0);
  ASSERT_TRUE(signer);
  std::optional<SigningCertificate> certificate = message->findCertificate(signer->issuer, signer->serialNumber);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(certificate->simpleDisplayName(), std::string("Zarvo Inc.\0 Other", 17));
}

TEST_F(CodeSignatureTrust, DisplayNameFallsBackToUnitAndOrganisation) {
  struct Case {
    std::vector<std::string> subject;
    const char* expected;
  };
  const Case cases[] = {
      {{"--ou", "Builds", "--org", "Zarvo Inc."}, "Builds"},
      {{"--org", "Zarvo Inc."}, "Zarvo Inc."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"make-cert", "--issuer-cert", fixture_->path("rootA.pem"), "--issuer-key",
                                       fixture_->path("rootA.key"), "--out-cert", cache_ + "/n.pem", "--out-key",
                                       cache_ + "/n.key"};
    arguments.insert(arguments.end(), c.subject.begin(), c.subject.end());
    zjqtest::runSigntool(arguments);
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file((cache_ + "/n.pem").c_str(), "r"), BIO_free);
    ossl::Certificate read(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(read);
    EXPECT_EQ(SigningCertificate(std::move(read)).simpleDisplayName(), c.expected);
  }
}

TEST(OpusInformation, DecodesNamesAndLinksAndRejectsBrokenEncodings) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    Bytes der;
    bool decodes;
    const char* programName;  // null: none
    SpcLink::Choice moreInfo;
  };
  const Case cases[] = {
      {"unicode name", {0x30, 0x08, 0xA0, 0x06, 0x80, 0x04, 0x00, 'Z', 0x00, 'J'}, true, "ZJ", SpcLink::Choice::None},
      {"ascii name and url", {0x30, 0x0C, 0xA0, 0x04, 0x81, 0x02, 'Z', 'J', 0xA1, 0x04, 0x80, 0x02, 'h', 't'}, true,
       "ZJ", SpcLink::Choice::Url},
      {"file link", {0x30, 0x08, 0xA1, 0x06, 0xA2, 0x04, 0x81, 0x02, 'a', 'b'}, true, nullptr, SpcLink::Choice::File},
      {"empty", {0x30, 0x00}, true, nullptr, SpcLink::Choice::None},
      {"odd unicode length", {0x30, 0x07, 0xA0, 0x05, 0x80, 0x03, 0x00, 'Z', 0x00}, false, nullptr, SpcLink::Choice::None},
      {"length past the end", {0x30, 0x09, 0xA0, 0x06, 0x80, 0x04, 0x00, 'Z', 0x00, 'J'}, false, nullptr,
       SpcLink::Choice::None},
      {"inner length past its field", {0x30, 0x06, 0xA0, 0x04, 0x80, 0x09, 0x00, 'Z'}, false, nullptr,
       SpcLink::Choice::None},
      {"not a sequence", {0x31, 0x00}, false, nullptr, SpcLink::Choice::None},
      {"trailing bytes", {0x30, 0x00, 0x00}, false, nullptr, SpcLink::Choice::None},
      {"fields out of order", {0x30, 0x0C, 0xA1, 0x04, 0x80, 0x02, 'h', 't', 0xA0, 0x04, 0x81, 0x02, 'Z', 'J'}, false,
       nullptr, SpcLink::Choice::None},
      {"indefinite length", {0x30, 0x80, 0x00, 0x00}, false, nullptr, SpcLink::Choice::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<OpusInformation> opus = decodeOpusInformation(c.der);
    ASSERT_EQ(opus.has_value(), c.decodes);
    if (!opus) continue;
    EXPECT_EQ(opus->programName.has_value(), c.programName != nullptr);
    if (c.programName) {
      EXPECT_EQ(*opus->programName, c.programName);
    }
    EXPECT_EQ(opus->moreInfo.choice, c.moreInfo);
  }
}

}  // namespace
