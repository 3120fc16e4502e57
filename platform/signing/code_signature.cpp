/*
 * Decides whether a file's appended CMS signature is good and reports the first check that fails.
 * verifyFileTrust locates the signature, and verifyEmbedded checks in order the message form, the
 * signer's certificate, the content digest, the signature value, the time-stamp and the
 * certificate chain. The time-stamp precedes the chain because its time is the moment at which the
 * signer's chain is judged. Both chains go through verifyChain and share one RevocationChecker, so
 * lists loaded for one serve the other.
 */
#include "platform/signing/code_signature.h"

#include "platform/signing/crl_cache.h"
#include "platform/files/folders.h"
#include "platform/files/settings.h"
#include "platform/signing/signature_trailer.h"
#include "platform/signing/signed_message.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>

namespace platform {
namespace {

enum class Usage { CodeSigning, TimeStamping };

// Default-constructed it means success, so a bare "return {}" passes.
struct Check {
  TrustResult result = kTrustSuccess;
  std::string detail;
};

Check fail(TrustResult result, std::string detail) { return {result, std::move(detail)}; }

// The null test matters because ASN1_TIME_to_tm fills in the current time for null. timegm reads
// the parts as UTC, whatever the local zone.
std::optional<std::time_t> timeOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return timegm(&parts);
}

// Folds OpenSSL's many codes into four results. Not yet valid reports as expired, and a missing
// issuer as an untrusted root, since the chain then reached no anchor.
TrustResult resultOfChainError(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kCertExpired;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kCertUntrustedRoot;
    case X509_V_ERR_INVALID_PURPOSE:
      return kCertWrongUsage;
    default:
      return kCertChaining;
  }
}

// Where a certificate above the signer carries an extended key usage it must allow `usage`; the
// signer's own must, and its key usage, where present, must allow digital signatures.
Check checkChainUsage(STACK_OF(X509) * chain, Usage usage) {
  std::uint32_t wanted = usage == Usage::CodeSigning ? XKU_CODE_SIGN : XKU_TIMESTAMP;
  const char* purpose = usage == Usage::CodeSigning ? " is not for code signing" : " is not for time stamping";
  X509* signer = sk_X509_value(chain, 0);
  // Tested apart because X509_get_extended_key_usage returns all bits set when the extension is
  // absent, which would let a signer without one pass the loop below.
  if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) == 0)
    return fail(kCertWrongUsage, subjectLine(signer) + purpose);
  // Key usage also reads as all bits set when absent, so this rejects only a signer that lists
  // usages without digital signatures.
  if ((X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE) == 0)
    return fail(kCertWrongUsage, subjectLine(signer) + " does not allow digital signatures");
  // Index 0 is the signer and the last one is the anchor, which is held to its extended usages as
  // well.
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* certificate = sk_X509_value(chain, i);
    if ((X509_get_extended_key_usage(certificate) & wanted) == 0)
      return fail(kCertWrongUsage, subjectLine(certificate) + purpose);
  }
  return {};
}

// Verifies the chain of `leaf` at `at` up to an anchor of the trust bundle, the usage of every
// certificate in it and the revocation of every certificate below the anchor.
Check verifyChain(X509* leaf, STACK_OF(X509) * untrusted, std::time_t at, Usage usage,
                  const TrustPolicy& policy, RevocationChecker& revocation) {
  // A new store is empty, so only the bundle's certificates can become anchors.
  ossl::Store anchors(X509_STORE_new());
  if (!anchors || X509_STORE_load_file(anchors.get(), policy.trustBundle.c_str()) != 1)
    return fail(kCertUntrustedRoot, "cannot read the trust bundle " + policy.trustBundle);
  ossl::StoreContext context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), anchors.get(), leaf, untrusted) != 1)
    return fail(kCertChaining, "cannot set up the chain check");
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  // Validity periods are compared with `at`, not with the current time.
  X509_VERIFY_PARAM_set_time(parameters, at);
  // Lets an intermediate placed in the bundle end the chain; without the flag OpenSSL would demand
  // a self-signed root.
  X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
  // OpenSSL applies its own time-stamping rules here, and a breach comes back as
  // X509_V_ERR_INVALID_PURPOSE. For code signing the usage is left to checkChainUsage.
  if (usage == Usage::TimeStamping) X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN);
  if (X509_verify_cert(context.get()) != 1) {
    int error = X509_STORE_CTX_get_error(context.get());
    return fail(resultOfChainError(error), std::string("chain check: ") + X509_verify_cert_error_string(error));
  }
  // Borrowed from context, so it must not be used after context is freed.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
  if (Check used = checkChainUsage(chain, usage); used.result != kTrustSuccess) return used;
  Check check;
  check.result = revocation.checkChain(chain, check.detail);
  return check;
}

// Fails on a null digest, which EVP_get_digestbyobj gives for an algorithm it does not know; `out`
// is then left untouched.
bool digestOf(const EVP_MD* digest, std::span<const std::uint8_t> data, ByteString& out) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!digest || EVP_Digest(data.data(), data.size(), value, &length, digest, nullptr) != 1) return false;
  out.assign(value, value + length);
  return true;
}

// A null octet string never matches, and comparing lengths first keeps memcmp inside both buffers.
bool sameBytes(const ByteString& bytes, const ASN1_OCTET_STRING* octets) {
  return octets && static_cast<std::size_t>(ASN1_STRING_length(octets)) == bytes.size() &&
         std::memcmp(ASN1_STRING_get0_data(octets), bytes.data(), bytes.size()) == 0;
}

std::span<const std::uint8_t> bytesOf(const ASN1_OCTET_STRING* octets) {
  return {ASN1_STRING_get0_data(octets), static_cast<std::size_t>(ASN1_STRING_length(octets))};
}

struct TimeStamp {
  Check check;
  std::time_t time = 0;
};

// What a time-stamp check needs from the signature being stamped. The pointers are borrowed from
// verifyEmbedded, whose locals keep the objects alive during the check.
struct Signature {
  CMS_SignerInfo* signer = nullptr;
  STACK_OF(X509) * certificates = nullptr;
  const TrustPolicy* policy = nullptr;
  RevocationChecker* revocation = nullptr;
};

// PKCS #9 counter-signature: a SignerInfo over the signer's signature value.
TimeStamp verifyCounterSignature(std::span<const std::uint8_t> der, const Signature& signature) {
  TimeStamp stamp;
  const unsigned char* cursor = der.data();
  ossl::Pkcs7SignerInfo counter(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, static_cast<long>(der.size())));
  if (!counter || !counter->issuer_and_serial || !counter->digest_alg || !counter->enc_digest) {
    stamp.check = fail(kTrustTimeStamp, "the counter-signature does not decode");
    return stamp;
  }
  // A counter-signature carries no certificates of its own, so its signer is looked up among those
  // of the outer message.
  X509* stamper = X509_find_by_issuer_and_serial(signature.certificates, counter->issuer_and_serial->issuer,
                                                 counter->issuer_and_serial->serial);
  const EVP_MD* digest = EVP_get_digestbyobj(counter->digest_alg->algorithm);
  ByteString expected;
  // The time is a signed attribute, so the signature check further down covers it.
  ASN1_TYPE* signingTime = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
  std::optional<std::time_t> time;
  if (signingTime && (signingTime->type == V_ASN1_UTCTIME || signingTime->type == V_ASN1_GENERALIZEDTIME))
    time = timeOf(signingTime->value.utctime);
  // Ties the stamp to this signature: the digest of the signer's signature value must equal the
  // counter-signature's message digest attribute. A stamp made for another signature fails here.
  if (!stamper || !time ||
      !digestOf(digest, bytesOf(CMS_SignerInfo_get0_signature(signature.signer)), expected) ||
      !sameBytes(expected, PKCS7_digest_from_attributes(counter->auth_attr))) {
    stamp.check = fail(kTrustTimeStamp, "the counter-signature does not match the signature");
    return stamp;
  }
  unsigned char* attributes = nullptr;
  // The signature covers the attributes encoded as a plain SET, not with the context tag they
  // carry inside the SignerInfo, so they are encoded again. OpenSSL allocates the buffer and
  // `owned` frees it.
  int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(counter->auth_attr), &attributes,
                             ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  ossl::Bytes owned(attributes);
  ossl::DigestContext verifier(EVP_MD_CTX_new());
  if (length <= 0 || !verifier ||
      EVP_DigestVerifyInit(verifier.get(), nullptr, digest, nullptr, X509_get0_pubkey(stamper)) != 1 ||
      EVP_DigestVerify(verifier.get(), ASN1_STRING_get0_data(counter->enc_digest),
                       static_cast<std::size_t>(ASN1_STRING_length(counter->enc_digest)), attributes,
                       static_cast<std::size_t>(length)) != 1) {
    stamp.check = fail(kTrustTimeStamp, "the counter-signature's signature does not verify");
    return stamp;
  }
  stamp.time = *time;
  // The stamper's chain is judged at the stamped time, so a stamping certificate that has expired
  // since then still counts.
  stamp.check = verifyChain(stamper, signature.certificates, *time, Usage::TimeStamping, *signature.policy,
                            *signature.revocation);
  return stamp;
}

// RFC 3161 token: SignedData over a TSTInfo whose imprint is the signer's signature value.
TimeStamp verifyRfc3161Token(std::span<const std::uint8_t> der, const Signature& signature) {
  TimeStamp stamp;
  // Failure is the starting value, so the early returns below report it as it stands; only
  // verifyChain at the end can replace it with success.
  stamp.check = fail(kTrustTimeStamp, "the RFC 3161 time-stamp does not verify");
  ossl::Cms token = decodeSignedData(der);
  if (!token || OBJ_obj2nid(CMS_get0_eContentType(token.get())) != NID_id_smime_ct_TSTInfo)
    return stamp;
  ossl::Bio content(BIO_new(BIO_s_mem()));
  // Checks the token's own signature and writes the TSTInfo into content. The certificate check is
  // switched off here because verifyChain does it with the trust bundle, the stamped time and the
  // usage.
  if (!content ||
      CMS_verify(token.get(), nullptr, nullptr, nullptr, content.get(), CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
    return stamp;
  ossl::TstInfo info(d2i_TS_TST_INFO_bio(content.get(), nullptr));
  if (!info) return stamp;
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  ByteString expected;
  std::optional<std::time_t> time = timeOf(TS_TST_INFO_get_time(info.get()));
  // The token names the digest algorithm of its imprint, and the signature value is hashed with
  // that one.
  if (!time || !digestOf(EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm),
                         bytesOf(CMS_SignerInfo_get0_signature(signature.signer)), expected) ||
      !sameBytes(expected, TS_MSG_IMPRINT_get_msg(imprint))) {
    stamp.check.detail = "the RFC 3161 time-stamp is not over the signature";
    return stamp;
  }
  // CMS_get0_signers may be called only after a successful CMS_verify. Its certificates still
  // belong to the token, while CMS_get1_certs hands out references that must be released, hence
  // two owner types.
  ossl::CertificateList signers(CMS_get0_signers(token.get()));
  ossl::CertificateStack carried(CMS_get1_certs(token.get()));
  if (sk_X509_num(signers.get()) < 1) return stamp;
  X509* stamper = sk_X509_value(signers.get(), 0);
  stamp.time = *time;
  stamp.check = verifyChain(stamper, carried.get(), *time, Usage::TimeStamping, *signature.policy,
                            *signature.revocation);
  return stamp;
}

// The first unsigned attribute that is a time-stamp decides; none gives nothing.
std::optional<TimeStamp> verifyTimeStamp(const Signature& signature) {
  for (int i = 0; i < CMS_unsigned_get_attr_count(signature.signer); ++i) {
    X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signature.signer, i);
    char oid[64] = {};
    // The 1 asks for the dotted number instead of a name, so the comparison does not depend on
    // OpenSSL's name table.
    OBJ_obj2txt(oid, sizeof oid, X509_ATTRIBUTE_get0_object(attribute), 1);
    bool counter = kOidCounterSignature == oid;
    if (!counter && kOidRfc3161TimeStamp != oid) continue;
    unsigned char* value = nullptr;
    int length = X509_ATTRIBUTE_count(attribute) > 0
                     ? i2d_ASN1_TYPE(X509_ATTRIBUTE_get0_type(attribute, 0), &value) : -1;
    ossl::Bytes owned(value);
    // An unreadable time-stamp is a failure, unlike having none: the nullopt below lets the
    // signature be judged at the current time.
    if (length <= 0) return TimeStamp{fail(kTrustTimeStamp, "the time-stamp attribute is empty"), 0};
    std::span<const std::uint8_t> der(value, static_cast<std::size_t>(length));
    return counter ? verifyCounterSignature(der, signature) : verifyRfc3161Token(der, signature);
  }
  return std::nullopt;
}

Check verifyContentDigest(CMS_SignerInfo* signer, const EmbeddedSignature& embedded) {
  X509_ALGOR* digestAlgorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, nullptr);
  const EVP_MD* digest = digestAlgorithm ? EVP_get_digestbyobj(digestAlgorithm->algorithm) : nullptr;
  // The -3 accepts the attribute only when it occurs once with a single value, so there is no
  // doubt which digest was signed.
  auto* signedDigest = static_cast<ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
      signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  ossl::DigestContext context(EVP_MD_CTX_new());
  // A signature without signed attributes ends here too, as it has no message digest to find.
  if (!digest || !signedDigest || !context || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1)
    return fail(kTrustBadSignature, "the signature has no usable message digest");
  bool read = readSignedContent(embedded, [&](std::span<const std::uint8_t> chunk) {
    return EVP_DigestUpdate(context.get(), chunk.data(), chunk.size()) == 1;
  });
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!read || EVP_DigestFinal_ex(context.get(), value, &length) != 1)
    return fail(kTrustFileUnreadable, "cannot read the signed content");
  if (!sameBytes(ByteString(value, value + length), signedDigest))
    return fail(kTrustBadDigest, "the content does not match its signature");
  return {};
}

// Prefixes the path to failures, for example "a.bin: no signature"; success leaves the detail
// empty.
TrustVerdict verdictOf(Check check, const std::string& path) {
  TrustVerdict verdict;
  verdict.result = check.result;
  if (check.result != kTrustSuccess) verdict.detail = path + ": " + check.detail;
  return verdict;
}

TrustVerdict verifyEmbedded(const std::string& path, const EmbeddedSignature& embedded,
                            RevocationRetrieval retrieval, const TrustPolicy& policy) {
  ossl::Cms message = decodeSignedData(embedded.der);
  // The digest is computed from the file, so a message that carries content of its own is refused.
  if (!message || !CMS_is_detached(message.get()))
    return verdictOf(fail(kTrustSubjectFormUnknown,
                          "the signature is not a detached SignedData that ends where its trailer says"),
                     path);
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(message.get());
  // The steps below judge a single signer, so several are refused rather than only the first being
  // checked.
  if (sk_CMS_SignerInfo_num(signers) != 1)
    return verdictOf(fail(kTrustSubjectFormUnknown, "the signature does not have exactly one signer"), path);
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  // Owns the certificates that signerCertificate and the Signature below point to.
  ossl::CertificateStack certificates(CMS_get1_certs(message.get()));
  X509* signerCertificate = nullptr;
  for (int i = 0; i < sk_X509_num(certificates.get()) && !signerCertificate; ++i)
    if (CMS_SignerInfo_cert_cmp(signer, sk_X509_value(certificates.get(), i)) == 0)
      signerCertificate = sk_X509_value(certificates.get(), i);
  if (!signerCertificate)
    return verdictOf(fail(kTrustNoSignerCertificate, "the signer's certificate is not in the signature"), path);
  // Runs before the signature check, so a changed file reports kTrustBadDigest. The digest
  // attribute is proven only by the verification that follows; both together bind the content to
  // the signer.
  if (Check digest = verifyContentDigest(signer, embedded); digest.result != kTrustSuccess)
    return verdictOf(digest, path);
  // Must precede the verify call, which takes the public key from this certificate.
  CMS_SignerInfo_set1_signer_cert(signer, signerCertificate);
  if (CMS_SignerInfo_verify(signer) != 1)
    return verdictOf(fail(kTrustBadSignature, "the signature over the signed attributes does not verify"), path);

  RevocationChecker revocation(policy, retrieval);
  Signature signature{signer, certificates.get(), &policy, &revocation};
  std::optional<TimeStamp> stamp = verifyTimeStamp(signature);
  // A bad time-stamp fails the file instead of falling back to the current time. The result is
  // then kTrustTimeStamp, and the cause, such as an expired stamping certificate, is found only in
  // the detail.
  if (stamp && stamp->check.result != kTrustSuccess)
    return verdictOf(fail(kTrustTimeStamp, "time-stamp: " + stamp->check.detail), path);
  // With a stamp, a signing certificate that expired after the stamped time still passes; without
  // one it must be valid now.
  std::time_t at = stamp ? stamp->time : std::time(nullptr);
  TrustVerdict verdict =
      verdictOf(verifyChain(signerCertificate, certificates.get(), at, Usage::CodeSigning, policy, revocation), path);
  // Filled in even when the chain check failed, so signedAt alone does not mean success.
  if (stamp) verdict.signedAt = stamp->time;
  return verdict;
}

}  // namespace

// The size default, 10 << 20, is 10485760 bytes or 10 MiB; the fetch default is 15 seconds.
TrustPolicy TrustPolicy::fromSettings() {
  TrustPolicy policy;
  policy.trustBundle =
      settingText("codeSign.trustBundle", folderPath(Folder::Configuration) + "/codesign-trust.pem");
  policy.crlCacheFolder = settingText("codeSign.crlCacheFolder", folderPath(Folder::State) + "/crlcache");
  policy.fetchTimeoutMs = static_cast<long>(settingInteger("codeSign.crlFetchTimeoutMs", 15000));
  policy.maxCrlBytes = static_cast<std::size_t>(settingInteger("codeSign.crlMaxBytes", 10 << 20));
  return policy;
}

TrustVerdict verifyFileTrust(const std::string& path, RevocationRetrieval retrieval, const TrustPolicy& policy) {
  EmbeddedSignature embedded = openEmbeddedSignature(path);
  // Starts as kTrustNoSignature, so a state not handled below could not pass for success.
  TrustVerdict verdict;
  switch (embedded.state) {
    case SignatureState::Unreadable:
      verdict = verdictOf(fail(kTrustFileUnreadable, embedded.problem), path);
      break;
    case SignatureState::Unsigned:
      verdict = verdictOf(fail(kTrustNoSignature, "no signature"), path);
      break;
    case SignatureState::Malformed:
      verdict = verdictOf(fail(kTrustSubjectFormUnknown, embedded.problem), path);
      break;
    case SignatureState::Present:
      verdict = verifyEmbedded(path, embedded, retrieval, policy);
      break;
  }
  // OpenSSL's error queue belongs to the thread; leftovers from a failed decode could otherwise be
  // taken for the error of a later, unrelated call.
  ERR_clear_error();
  return verdict;
}

TrustVerdict verifyFileTrust(const std::string& path, RevocationRetrieval retrieval) {
  return verifyFileTrust(path, retrieval, TrustPolicy::fromSettings());
}

}  // namespace platform
