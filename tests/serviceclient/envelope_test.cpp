// RAND_set_rand_method injects a generator without random bytes; it must precede every OpenSSL header.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "serviceclient/envelope.h"

#include "serviceclient/request_ids.h"
#include "tests/serviceclient/service_client_fixture.h"

#include <openssl/rand.h>

#include <cstring>
#include <functional>

namespace {

using zjqtest::storeValue;
using zjqtest::storedValue;
using zjqtest::tyxLogged;
using vendorpeer::AesKey;
using zjqtest::kTestIv;
using zjqtest::testKeys;
using zjqtest::TyxLine;
using zjqtest::TyxLines;

constexpr const char* kRequestDocument =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<request>\n    <caller name=\"probe\" version=\"6.4.0.40\" />\n</request>\n";
constexpr const char* kAnswerDocument = "<response><update><location>https://cdn.test/p.zip</location></update></response>";

class EnvelopeTest : public zjqtest::ServiceClientTest {
 protected:
  // Encrypts `plain` with the library and opens the envelope with the service's codec.
  vendorpeer::OpenedRequest sendThroughCodec(const std::string& plain, RequestKey& key) {
    std::string envelope;
    EXPECT_EQ(encryptRequest(key, plain, envelope), kEnvelopeDone);
    std::string error;
    std::optional<vendorpeer::OpenedRequest> opened =
        vendorpeer::openRequestEnvelope(envelope, testKeys().service.key(), kTestIv, error);
    EXPECT_TRUE(opened) << error;
    return opened.value_or(vendorpeer::OpenedRequest{});
  }

  static AesKey keyBytes(const RequestKey& key) {
    AesKey bytes{};
    std::memcpy(bytes.data(), key.data(), bytes.size());
    return bytes;
  }
};

TEST_F(EnvelopeTest, RequestOpensWithTheServiceCodecAndTheCodecsAnswerDecodes) {
  RequestKey key;
  vendorpeer::OpenedRequest request = sendThroughCodec(kRequestDocument, key);
  EXPECT_EQ(request.plain, kRequestDocument);
  EXPECT_EQ(request.key, keyBytes(key));
  EXPECT_EQ(request.guid, storedValue("JQGUID"));
  EXPECT_EQ(request.replay, std::nullopt);

  std::string answer = vendorpeer::sealAnswer(kAnswerDocument, request.key, kTestIv, "guid-from-service", "replay-7");
  std::string plain;
  EXPECT_EQ(decryptResponse(key, answer, plain), kEnvelopeDone);
  EXPECT_EQ(plain, kAnswerDocument);
  EXPECT_EQ(storedValue("JQGUID"), "guid-from-service");
  EXPECT_EQ(storedValue("JQReplayID"), "replay-7");

  // The next request carries both identifiers, under a new key.
  RequestKey nextKey;
  vendorpeer::OpenedRequest next = sendThroughCodec("<request/>", nextKey);
  EXPECT_EQ(next.guid, "guid-from-service");
  EXPECT_EQ(next.replay, "replay-7");
  EXPECT_NE(next.key, request.key);
}

TEST_F(EnvelopeTest, DataAndKeyTextsHaveTheLengthsOfTheirPaddedBlocks) {
  for (std::size_t plainLength : {1u, 15u, 16u, 17u, 1000u}) {
    RequestKey key;
    vendorpeer::OpenedRequest request = sendThroughCodec(std::string(plainLength, 'p'), key);
    std::size_t cipherBytes = (plainLength / 16 + 1) * 16;  // PKCS #7 always adds padding
    EXPECT_EQ(request.dataText.size(), 4 * ((cipherBytes + 2) / 3)) << plainLength;
    EXPECT_EQ(request.keyText.size(), 344u) << plainLength;
  }
  RequestKey key;
  EXPECT_EQ(sendThroughCodec(std::string(16, 'p'), key).dataText.size(), 44u);
}

TEST_F(EnvelopeTest, BuildingFailsWithItsCodeAndLine) {
  struct Case {
    const char* name;
    std::string settings;
    std::string plain;
    int code;
    int level;
    std::string line;
  } cases[] = {
      {"empty request", "", "", kEnvelopeNotBuilt, kTyxLogInfo, "Invalid paramters for GenerateLMEncryptedReqXML."},
      {"IV not 32 digits", "serviceClient.initialisationVector = 00112233\n", "<r/>", kEnvelopeNotBuilt, kTyxLogInfo,
       "Failed to init SymmetricEncryptor:-2."},
      {"modulus not 512 digits", "serviceClient.servicePublicKeyModulus = 0xc0ffee\n", "<r/>", kEnvelopeKeyNotWrapped,
       kTyxLogError, "Failed to create AsymmetricEncryptor object."},
      {"even modulus", "serviceClient.servicePublicKeyModulus = " + std::string(511, 'f') + "e\n", "<r/>",
       kEnvelopeKeyNotWrapped, kTyxLogError, "Failed to create AsymmetricEncryptor object."},
      {"modulus too small for OAEP", "serviceClient.servicePublicKeyModulus = " + std::string(500, '0') + "fffffffffff1\n",
       "<r/>", kEnvelopeNoMemory, kTyxLogError, "Failed to get allocation size for the public encryted text."},
  };
  for (const Case& c : cases) {
    writeSettings(c.settings);
    TyxLines::instance().take();
    RequestKey key;
    std::string envelope = "untouched";
    EXPECT_EQ(encryptRequest(key, c.plain, envelope), c.code) << c.name;
    EXPECT_EQ(envelope, "untouched") << c.name;
    EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), c.level, c.line)) << c.name;
  }
}

int noRandomBytes(unsigned char*, int) { return 0; }

TEST_F(EnvelopeTest, NoRandomKeyMeansNoEnvelope) {
  RAND_METHOD withoutRandom{nullptr, noRandomBytes, nullptr, nullptr, noRandomBytes, nullptr};
  const RAND_METHOD* saved = RAND_get_rand_method();
  ASSERT_EQ(RAND_set_rand_method(&withoutRandom), 1);
  RequestKey key;
  std::string envelope;
  int result = encryptRequest(key, "<request/>", envelope);
  RAND_set_rand_method(saved);
  EXPECT_EQ(result, kEnvelopeNotBuilt);
  EXPECT_EQ(envelope, "");
  EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogError, "Failed to generate a random request key."));
  EXPECT_EQ(encryptRequest(key, "<request/>", envelope), kEnvelopeDone);
}

// Fixed keys and text, so that a wrong key or IV fails the padding check every time.
constexpr AesKey kAnswerKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr AesKey kOtherKey = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr vendorpeer::AesIv kOtherIv = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
constexpr const char* kShortAnswer = "<response/>";  // one block, so the IV reaches the padding

std::string dataOf(std::string_view plain, const AesKey& key, const vendorpeer::AesIv& iv) {
  return vendorpeer::base64(vendorpeer::aesCbcEncrypt(plain, key, iv));
}

std::string answerWith(std::string root, std::optional<std::string> data) {
  return vendorpeer::answerEnvelopeText({std::move(root), std::move(data), std::nullopt, std::nullopt});
}

TEST_F(EnvelopeTest, AnswersThatCannotBeUsedFailWithTheirCodeAndLine) {
  RequestKey key;
  std::memcpy(key.data(), kAnswerKey.data(), kAnswerKey.size());
  std::string good = dataOf(kShortAnswer, kAnswerKey, kTestIv);
  vendorpeer::Bytes cipher = vendorpeer::aesCbcEncrypt(kAnswerDocument, kAnswerKey, kTestIv);
  cipher.resize(cipher.size() - 5);
  struct Case {
    const char* name;
    std::string answer;
    int code;
    std::string line;
  } cases[] = {
      {"not XML", "not xml at all", kEnvelopeNotUsable, "Failed to get the root node."},
      {"empty answer", "", kEnvelopeNotUsable, "Failed to get the root node."},
      {"root one letter short", answerWith("encrypte", good), kEnvelopeNotUsable, "Invalid result xml."},
      {"other root", answerWith("response", good), kEnvelopeNotUsable, "Invalid result xml."},
      {"no data", answerWith("encrypted", std::nullopt), kEnvelopeNotUsable, "Failed to get the Error node."},
      {"empty data", answerWith("encrypted", ""), kEnvelopeNotUsable, "Failed to get base 64 data value."},
      // The parser drops a plain text of only white space, but keeps it in a CDATA section.
      {"data of blanks", answerWith("encrypted", "<![CDATA[ \t\r\n ]]>"), kEnvelopeNotUsable,
       "Got empty enigma base 64 data value."},
      {"data length not a multiple of 4", answerWith("encrypted", good.substr(1)), kEnvelopeNotUsable,
       "Failed to base64 decode of enigma xml response."},
      {"blank inside the data", answerWith("encrypted", good.substr(0, 4) + " " + good.substr(4, 3)),
       kEnvelopeNotDecrypted, "Failed to decode the enigma data using the sym key-[-3]."},
      {"wrong key", answerWith("encrypted", dataOf(kShortAnswer, kOtherKey, kTestIv)), kEnvelopeNotDecrypted,
       "Failed to decode the enigma data using the sym key-[-3]."},
      {"wrong IV", answerWith("encrypted", dataOf(kShortAnswer, kAnswerKey, kOtherIv)), kEnvelopeNotDecrypted,
       "Failed to decode the enigma data using the sym key-[-3]."},
      {"truncated ciphertext", answerWith("encrypted", vendorpeer::base64(cipher)), kEnvelopeNotDecrypted,
       "Failed to decode the enigma data using the sym key-[-3]."},
  };
  for (const Case& c : cases) {
    TyxLines::instance().take();
    std::string plain = "untouched";
    EXPECT_EQ(decryptResponse(key, c.answer, plain), c.code) << c.name;
    EXPECT_EQ(plain, "") << c.name;
    EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogError, c.line)) << c.name;
  }
}

TEST_F(EnvelopeTest, AcceptedAnswersDecodeToTheirDocument) {
  RequestKey key;
  std::memcpy(key.data(), kAnswerKey.data(), kAnswerKey.size());
  std::string data = dataOf(kAnswerDocument, kAnswerKey, kTestIv);
  struct Case {
    const char* name;
    std::string answer;
    int code;
  } cases[] = {
      {"longer root name", answerWith("encryptedResponse", data), kEnvelopeDone},
      {"line breaks around the data", answerWith("encrypted", "\r\n\t " + data + " \n"), kEnvelopeDone},
      {"parser error after the root", answerWith("encrypted", data) + "<unclosed", kEnvelopeParserError},
  };
  for (const Case& c : cases) {
    TyxLines::instance().take();
    std::string plain;
    EXPECT_EQ(decryptResponse(key, c.answer, plain), c.code) << c.name;
    EXPECT_EQ(plain, kAnswerDocument) << c.name;
  }
  std::vector<TyxLine> lines = TyxLines::instance().take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text.rfind("Failed to parse the response from server error desc:[", 0), 0u) << lines.back().text;
}

TEST_F(EnvelopeTest, AnswerIdentifiersAreSavedBeforeDecryptionAndOnlyWhenNotEmpty) {
  storeValue("JQGUID", "stored-guid");
  storeValue("JQReplayID", "stored-replay");
  RequestKey key;
  std::memcpy(key.data(), kOtherKey.data(), kOtherKey.size());
  std::string plain;
  // Sealed with another key: the decryption fails, the identifiers are kept all the same.
  std::string failing = vendorpeer::sealAnswer(kShortAnswer, kAnswerKey, kTestIv, "new-guid", "new-replay");
  EXPECT_EQ(decryptResponse(key, failing, plain), kEnvelopeNotDecrypted);
  EXPECT_EQ(storedValue("JQGUID"), "new-guid");
  EXPECT_EQ(storedValue("JQReplayID"), "new-replay");

  std::string emptyReplay = vendorpeer::sealAnswer(kShortAnswer, kOtherKey, kTestIv, "newer-guid", "");
  EXPECT_EQ(decryptResponse(key, emptyReplay, plain), kEnvelopeDone);
  EXPECT_EQ(storedValue("JQGUID"), "newer-guid");
  EXPECT_EQ(storedValue("JQReplayID"), "new-replay");

  std::string withoutIds = vendorpeer::sealAnswer(kShortAnswer, kOtherKey, kTestIv);
  EXPECT_EQ(decryptResponse(key, withoutIds, plain), kEnvelopeDone);
  EXPECT_EQ(storedValue("JQGUID"), "newer-guid");
  EXPECT_EQ(storedValue("JQReplayID"), "new-replay");
}

TEST_F(EnvelopeTest, MalformedIvSettingFailsTheDecryption) {
  RequestKey key;
  std::memcpy(key.data(), kAnswerKey.data(), kAnswerKey.size());
  std::string answer = vendorpeer::sealAnswer(kShortAnswer, kAnswerKey, kTestIv);
  writeSettings("serviceClient.initialisationVector = not hex at all, not 32 digits\n");
  std::string plain;
  EXPECT_EQ(decryptResponse(key, answer, plain), kEnvelopeNotDecrypted);
  EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogError, "Failed to init SymmetricDecryptor algo -[-2]."));
}

}  // namespace
