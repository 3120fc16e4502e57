// sign and show.
#include "tools/signtool/signtool.h"

#include "platform/signing/signature_trailer.h"
#include "platform/signing/signed_message.h"

#include <openssl/objects.h>

#include <cstdio>

namespace signtool {
namespace {

using namespace platform::ossl;
using Bytes = std::vector<unsigned char>;
using AsnTime = Handle<ASN1_TIME, ASN1_TIME_free>;
using TsRequest = Handle<TS_REQ, TS_REQ_free>;
using TsImprint = Handle<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using TsResponse = Handle<TS_RESP, TS_RESP_free>;
using TsContext = Handle<TS_RESP_CTX, TS_RESP_CTX_free>;
using Algorithm = Handle<X509_ALGOR, X509_ALGOR_free>;

// One DER element: tag, definite length, content.
Bytes der(unsigned char tag, const Bytes& content) {
  Bytes out{tag};
  std::size_t length = content.size();
  if (length < 0x80) {
    out.push_back(static_cast<unsigned char>(length));
  } else {
    Bytes digits;
    for (; length > 0; length >>= 8) digits.insert(digits.begin(), static_cast<unsigned char>(length));
    out.push_back(static_cast<unsigned char>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// UTF-8 to UTF-16 big-endian (BMPString content; characters above U+FFFF become pairs).
Bytes bmpFromUtf8(const std::string& text) {
  Bytes out;
  auto unit = [&](unsigned value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
  };
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte < 0x80 ? 0 : byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    unsigned code = extra == 0 ? byte : byte & (0x3F >> extra);
    if (extra > 0 && i + extra >= text.size()) throw Failure("program name is not UTF-8");
    for (int k = 1; k <= extra; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += 1 + extra;
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out;
}

// SpcSpOpusInfo with an optional program name ([0] unicode) and more-information URL ([0] url).
Bytes opusInformation(const Options& options) {
  Bytes fields;
  if (options.has("program-name")) {
    Bytes name = der(0xA0, der(0x80, bmpFromUtf8(options.required("program-name"))));
    fields.insert(fields.end(), name.begin(), name.end());
  }
  if (options.has("more-info")) {
    std::string url = options.required("more-info");
    Bytes link = der(0xA1, der(0x80, Bytes(url.begin(), url.end())));
    fields.insert(fields.end(), link.begin(), link.end());
  }
  return der(0x30, fields);
}

ASN1_OBJECT* oid(std::string_view dotted) {
  ASN1_OBJECT* object = OBJ_txt2obj(std::string(dotted).c_str(), 1);
  if (!object) throw Failure("bad object identifier " + std::string(dotted));
  return object;
}

Bytes contentOf(const std::string& path) {
  Bytes bytes = readFile(path);
  platform::EmbeddedSignature existing = platform::openEmbeddedSignature(path);
  if (existing.state == platform::SignatureState::Present) bytes.resize(existing.contentLength);
  return bytes;
}

Bytes sha256(Bytes data, bool otherData) {
  if (otherData && !data.empty()) data[0] ^= 0xFF;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  return Bytes(digest, digest + length);
}

Bytes counterSignature(const Bytes& signatureValue, X509* stamper, EVP_PKEY* key, std::time_t at, bool otherData) {
  Pkcs7SignerInfo counter(PKCS7_SIGNER_INFO_new());
  Bytes digest = sha256(signatureValue, otherData);
  if (!counter || PKCS7_SIGNER_INFO_set(counter.get(), stamper, key, EVP_sha256()) != 1 ||
      PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_contentType, V_ASN1_OBJECT,
                                 OBJ_nid2obj(NID_pkcs7_data)) != 1 ||
      PKCS7_add0_attrib_signing_time(counter.get(), ASN1_TIME_set(nullptr, at)) != 1 ||
      PKCS7_add1_attrib_digest(counter.get(), digest.data(), static_cast<int>(digest.size())) != 1 ||
      PKCS7_SIGNER_INFO_sign(counter.get()) != 1)
    throw Failure("cannot make the counter-signature");
  unsigned char* encoded = nullptr;
  int length = i2d_PKCS7_SIGNER_INFO(counter.get(), &encoded);
  if (length <= 0) throw Failure("cannot encode the counter-signature");
  platform::ossl::Bytes owned(encoded);
  return Bytes(encoded, encoded + length);
}

int stampTime(TS_RESP_CTX*, void* data, long* seconds, long* microseconds) {
  *seconds = static_cast<long>(*static_cast<std::time_t*>(data));
  *microseconds = 0;
  return 1;
}

Bytes rfc3161Token(const Bytes& signatureValue, X509* stamper, EVP_PKEY* key, std::time_t at, bool otherData) {
  Bytes digest = sha256(signatureValue, otherData);
  TsImprint imprint(TS_MSG_IMPRINT_new());
  Algorithm algorithm(X509_ALGOR_new());
  TsRequest request(TS_REQ_new());
  if (!imprint || !algorithm || !request ||
      X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) != 1 ||
      TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1 ||
      TS_MSG_IMPRINT_set_msg(imprint.get(), digest.data(), static_cast<int>(digest.size())) != 1 ||
      TS_REQ_set_version(request.get(), 1) != 1 || TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1 ||
      TS_REQ_set_cert_req(request.get(), 1) != 1)
    throw Failure("cannot make the time-stamp request");
  Bio requestBytes(BIO_new(BIO_s_mem()));
  if (!requestBytes || i2d_TS_REQ_bio(requestBytes.get(), request.get()) != 1)
    throw Failure("cannot encode the time-stamp request");

  TsContext context(TS_RESP_CTX_new());
  Handle<ASN1_OBJECT, ASN1_OBJECT_free> policy(oid("1.3.6.1.4.1.55555.1"));
  if (!context || TS_RESP_CTX_set_signer_cert(context.get(), stamper) != 1 ||
      TS_RESP_CTX_set_signer_key(context.get(), key) != 1 ||
      TS_RESP_CTX_set_def_policy(context.get(), policy.get()) != 1 ||
      TS_RESP_CTX_add_md(context.get(), EVP_sha256()) != 1 ||
      TS_RESP_CTX_set_signer_digest(context.get(), EVP_sha256()) != 1)
    throw Failure("cannot set up the time-stamping authority (the certificate needs a critical timeStamping usage)");
  TS_RESP_CTX_set_time_cb(context.get(), stampTime, &at);
  TsResponse response(TS_RESP_create_response(context.get(), requestBytes.get()));
  if (!response || ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(response.get()))) != 0)
    throw Failure("the time-stamping authority refused the request");
  unsigned char* encoded = nullptr;
  int length = i2d_PKCS7(TS_RESP_get_token(response.get()), &encoded);
  if (length <= 0) throw Failure("cannot encode the time-stamp token");
  platform::ossl::Bytes owned(encoded);
  return Bytes(encoded, encoded + length);
}

void addSignedAttributes(CMS_SignerInfo* signer, const Options& options, std::time_t signingTime) {
  AsnTime time(ASN1_TIME_set(nullptr, signingTime));
  if (!time || CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, time->type, time.get(), -1) != 1)
    throw Failure("cannot add the signing time");
  if (!options.has("program-name") && !options.has("opus-without-name")) return;
  Bytes opus = opusInformation(options);
  Handle<ASN1_OBJECT, ASN1_OBJECT_free> opusOid(oid(platform::kOidOpusInfo));
  if (CMS_signed_add1_attr_by_OBJ(signer, opusOid.get(), V_ASN1_SEQUENCE, opus.data(), static_cast<int>(opus.size())) != 1)
    throw Failure("cannot add the opus information");
}

void addTimeStamp(CMS_ContentInfo* message, CMS_SignerInfo* signer, const Options& options, std::time_t signingTime) {
  std::string kind = options.text("timestamp", "none");
  if (kind == "none") return;
  if (kind != "counter" && kind != "rfc3161") throw Failure("unknown time-stamp kind " + kind);
  Certificate stamper = readCertificate(options.required("tsa-cert"));
  Key key = readKey(options.required("tsa-key"));
  std::time_t at = options.has("timestamp-time") ? parseTime(options.required("timestamp-time")) : signingTime;
  const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
  Bytes signatureValue(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
  bool otherData = options.has("timestamp-other-data");
  Bytes stamp = kind == "counter" ? counterSignature(signatureValue, stamper.get(), key.get(), at, otherData)
                                  : rfc3161Token(signatureValue, stamper.get(), key.get(), at, otherData);
  Handle<ASN1_OBJECT, ASN1_OBJECT_free> stampOid(
      oid(kind == "counter" ? platform::kOidCounterSignature : platform::kOidRfc3161TimeStamp));
  if (CMS_unsigned_add1_attr_by_OBJ(signer, stampOid.get(), V_ASN1_SEQUENCE, stamp.data(), static_cast<int>(stamp.size())) != 1)
    throw Failure("cannot add the time-stamp");
  if (kind == "counter" && CMS_add1_cert(message, stamper.get()) != 1) throw Failure("cannot carry the TSA certificate");
}

}  // namespace

int signFile(const Options& options) {
  Bytes content = contentOf(options.required("in"));
  Certificate certificate = readCertificate(options.required("cert"));
  Key key = readKey(options.required("key"));
  std::time_t signingTime = parseTime(options.text("signing-time", "now"));
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;

  Cms message(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  CMS_SignerInfo* signer = message ? CMS_add1_signer(message.get(), certificate.get(), key.get(), EVP_sha256(), flags) : nullptr;
  if (!signer) throw Failure("cannot set up the signature");
  for (const std::string& path : options.all("chain"))
    if (CMS_add1_cert(message.get(), readCertificate(path).get()) != 1) throw Failure("cannot carry " + path);
  addSignedAttributes(signer, options, signingTime);
  Bio contentBio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  if (!contentBio || CMS_final(message.get(), contentBio.get(), nullptr, CMS_DETACHED | CMS_BINARY) != 1)
    throw Failure("cannot sign " + options.required("in"));
  addTimeStamp(message.get(), signer, options, signingTime);

  unsigned char* encoded = nullptr;
  int length = i2d_CMS_ContentInfo(message.get(), &encoded);
  if (length <= 0) throw Failure("cannot encode the signature");
  platform::ossl::Bytes owned(encoded);
  Bytes trailer = platform::signatureTrailer({encoded, static_cast<std::size_t>(length)});
  content.insert(content.end(), trailer.begin(), trailer.end());
  writeFile(options.required("out"), content);
  return 0;
}

int showFile(const Options& options) {
  std::string path = options.required("in");
  platform::EmbeddedSignature embedded = platform::openEmbeddedSignature(path);
  switch (embedded.state) {
    case platform::SignatureState::Unsigned:
      std::printf("unsigned\n");
      return 0;
    case platform::SignatureState::Present:
      break;
    default:
      throw Failure(embedded.problem);
  }
  std::printf("signed\ncontent bytes: %llu\nsignature bytes: %zu\n",
              static_cast<unsigned long long>(embedded.contentLength), embedded.der.size());
  std::optional<platform::SignedMessage> message = platform::SignedMessage::openBlob(embedded.der);
  std::optional<platform::SignerInformation> signer = message ? message->signerInformation(0) : std::nullopt;
  if (!signer) throw Failure("the signature does not parse");
  std::optional<platform::SigningCertificate> certificate =
      message->findCertificate(signer->issuer, signer->serialNumber);
  std::printf("signer: %s\n", certificate ? certificate->simpleDisplayName().c_str() : "(certificate not carried)");
  for (const platform::SignatureAttribute& attribute : signer->unauthenticatedAttributes)
    std::printf("unsigned attribute: %s\n", attribute.oid.c_str());
  return 0;
}

}  // namespace signtool
