// Signed files made with OpenSSL calls of the tests' own, independent of the signing tool: one root
// (added to the trust bundle), intermediates with and without extended key usages, and leaves and
// time-stamping certificates that differ from a valid control in one property each.
#pragma once

#include "platform/signing/openssl_handles.h"
#include "platform/signing/signature_trailer.h"

#include <openssl/pem.h>

#include <atomic>
#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zjqtest::crafted {

// Makes keys, certificates, empty revocation lists and signed files in memory with OpenSSL and
// returns them as bytes, leaving it to the caller to write them out. craftCases() drives the rest:
// it issues a root, then intermediates, then leaves and stampers, and passes pointers to these
// credentials to signedFile(). That function signs the content, counter-signs the resulting
// signature value and appends the trailer, an order that cannot change because each step covers
// the output of the one before. Failed checks throw through require(), so an incomplete set of
// cases is never returned.
struct Credential {
  platform::ossl::Certificate certificate;
  platform::ossl::Key key;
};

// Filled by position in craftCases(), so the order of the members matters. Members left off the
// end keep their defaults: the root names no extended key usage and therefore gets no such
// extension.
struct CertificateRequest {
  std::string commonName;                  // the bytes of a UTF8String, NULs included
  bool authority = false;
  const char* keyUsage = nullptr;          // extension value in configuration syntax; null: none
  const char* extendedKeyUsage = nullptr;  // the same
};

inline void require(bool done, const std::string& what) {
  if (!done) throw std::runtime_error("crafted signatures: cannot " + what);
}

// The DER that `encode` (an i2d call given the output pointer) writes.
template <typename Encode>
std::string derOf(Encode encode) {
  // A null pointer asks the i2d function to allocate the buffer itself. `owned` takes it before
  // the length is checked, so it is released even when require() throws.
  unsigned char* der = nullptr;
  int length = encode(&der);
  platform::ossl::Bytes owned(der);
  require(length > 0, "encode DER");
  return std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
}

inline void addExtension(X509* certificate, int nid, const char* value) {
  // A null value means the certificate goes without this extension, which is how the cases with a
  // missing usage are made.
  if (!value) return;
  X509V3_CTX context;
  X509V3_set_ctx(&context, nullptr, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here in either case, and before
  // require() can throw.
  X509_EXTENSION_free(extension);
  require(added, std::string("add the extension ") + value);
}

// Issued by `issuer`, or self-signed without one; valid from a day ago for ten years.
inline Credential issue(const CertificateRequest& request, const Credential* issuer) {
  // Several certificates share both issuer and common name, for example the "Zarvo Inc." leaves
  // under the code intermediate, so the serial number has to tell them apart. The first one issued
  // gets 0x5A01, as the counter is incremented before use.
  static std::atomic<long> serial{0x5A00};
  Credential made{platform::ossl::Certificate(X509_new()), platform::ossl::Key(EVP_EC_gen("P-256"))};
  X509* certificate = made.certificate.get();
  require(certificate && made.key, "make a key");
  X509_set_version(certificate, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
  // The length is passed explicitly so that a NUL inside the name is kept; with -1 in its place
  // OpenSSL would stop at the first NUL.
  require(X509_NAME_add_entry_by_NID(X509_get_subject_name(certificate), NID_commonName, V_ASN1_UTF8STRING,
                                     reinterpret_cast<const unsigned char*>(request.commonName.data()),
                                     static_cast<int>(request.commonName.size()), -1, 0) == 1,
          "set the common name");
  // Without an issuer the certificate's own subject is copied, so the subject has to be set before
  // this line.
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer ? issuer->certificate.get() : certificate));
  X509_gmtime_adj(X509_getm_notBefore(certificate), -86400);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3650L * 86400);
  X509_set_pubkey(certificate, made.key.get());
  addExtension(certificate, NID_basic_constraints, request.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  addExtension(certificate, NID_key_usage, request.keyUsage);
  addExtension(certificate, NID_ext_key_usage, request.extendedKeyUsage);
  // Signing comes last because the signature covers the fields and extensions set above; a later
  // change would invalidate it. Without an issuer the new key signs its own certificate.
  require(X509_sign(certificate, (issuer ? issuer->key : made.key).get(), EVP_sha256()) > 0, "sign a certificate");
  return made;
}

inline std::string pemOf(X509* certificate) {
  platform::ossl::Bio out(BIO_new(BIO_s_mem()));
  require(out && PEM_write_bio_X509(out.get(), certificate) == 1, "write PEM");
  char* text = nullptr;
  // `text` points into memory owned by the BIO, so it is copied into the returned string before
  // `out` goes away.
  long length = BIO_get_mem_data(out.get(), &text);
  return std::string(text, static_cast<std::size_t>(length));
}

// An empty revocation list of `issuer`, current for a month, DER.
inline std::string revocationList(const Credential& issuer) {
  platform::ossl::Crl list(X509_CRL_new());
  require(list != nullptr, "make a revocation list");
  X509_CRL_set_version(list.get(), X509_CRL_VERSION_2);
  X509_CRL_set_issuer_name(list.get(), X509_get_subject_name(issuer.certificate.get()));
  std::time_t now = std::time(nullptr);
  // Dated from an hour ago, so the list is already current when a test uses it at once. The set1
  // calls copy the times, which is why both are freed before the check that may throw.
  ASN1_TIME* lastUpdate = X509_time_adj(nullptr, -3600, &now);
  ASN1_TIME* nextUpdate = X509_time_adj(nullptr, 30L * 86400, &now);
  bool dated = X509_CRL_set1_lastUpdate(list.get(), lastUpdate) == 1 &&
               X509_CRL_set1_nextUpdate(list.get(), nextUpdate) == 1;
  ASN1_TIME_free(lastUpdate);
  ASN1_TIME_free(nextUpdate);
  require(dated && X509_CRL_sign(list.get(), issuer.key.get(), EVP_sha256()) > 0, "sign a revocation list");
  return derOf([&](unsigned char** out) { return i2d_X509_CRL(list.get(), out); });
}

// A short-form DER element (content below 128 bytes).
inline std::string element(unsigned char tag, const std::string& content) {
  // The short form keeps the length in a single byte below 128. Larger content needs another
  // encoding, so it is refused instead of being written with a wrong length.
  require(content.size() < 0x80, "encode a long element");
  return std::string{static_cast<char>(tag), static_cast<char>(content.size())} + content;
}

// SpcSpOpusInfo holding an ASCII program name as a BMPString.
inline std::string opusInformation(const std::string& programName) {
  std::string bmp;
  // Each letter becomes two bytes, a zero and the letter, which is right for ASCII only. "ZarvoJQ
  // Client" has 14 letters, giving 28 bytes, then 30, 32 and 34 with each wrapping. The outer
  // element limits a name to 61 letters, as 2 * 61 + 4 = 126 still fits below 128.
  for (char letter : programName) bmp += std::string{'\0', letter};
  return element(0x30, element(0xA0, element(0x80, bmp)));
}

// PKCS #9 counter-signature of `stamper` over the signature value, signed at `at`.
inline std::string counterSignature(const ASN1_OCTET_STRING* signatureValue, const Credential& stamper,
                                    std::time_t at) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  platform::ossl::Pkcs7SignerInfo counter(PKCS7_SIGNER_INFO_new());
  // The digest is taken over the signature value and not over the file, which ties the stamp to
  // that one signature. The chain stops at the first failure, and the signing call has to stay
  // last because it signs the attributes added before it.
  require(counter && EVP_Digest(ASN1_STRING_get0_data(signatureValue), ASN1_STRING_length(signatureValue),
                                digest, &digestLength, EVP_sha256(), nullptr) == 1 &&
              PKCS7_SIGNER_INFO_set(counter.get(), stamper.certificate.get(), stamper.key.get(), EVP_sha256()) == 1 &&
              PKCS7_add_attrib_content_type(counter.get(), nullptr) == 1 &&
              PKCS7_add0_attrib_signing_time(counter.get(), X509_time_adj(nullptr, 0, &at)) == 1 &&
              PKCS7_add1_attrib_digest(counter.get(), digest, static_cast<int>(digestLength)) == 1 &&
              PKCS7_SIGNER_INFO_sign(counter.get()) == 1,
          "counter-sign");
  return derOf([&](unsigned char** out) { return i2d_PKCS7_SIGNER_INFO(counter.get(), out); });
}

// Holds borrowed pointers, so the credentials must outlive the call to signedFile(). The signer
// and the stamper are both dereferenced without a check and must not be null.
struct SignatureRequest {
  const Credential* signer = nullptr;
  const Credential* stamper = nullptr;
  std::vector<const Credential*> carried;  // intermediates the signature carries besides both signers
  std::string padding;                     // bytes between the DER and the trailer, counted in its length
};

// `content` followed by a detached CMS signature with a program name and a counter-signature,
// then the trailer: the length (of the DER and the padding) and the magic.
inline std::string signedFile(const std::string& content, const SignatureRequest& request) {
  // CMS_PARTIAL postpones signing to CMS_final, so that attributes and certificates can still be
  // added. CMS_DETACHED keeps the content out of the message, and CMS_BINARY has it digested as it
  // is, without turning line feeds into CRLF.
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
  platform::ossl::Cms message(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  CMS_SignerInfo* signer = message ? CMS_add1_signer(message.get(), request.signer->certificate.get(),
                                                     request.signer->key.get(), EVP_sha256(), flags)
                                   : nullptr;
  require(signer != nullptr, "set up a signature");
  std::string opus = opusInformation("ZarvoJQ Client");
  ASN1_OBJECT* opusOid = OBJ_txt2obj("1.3.6.1.4.1.311.2.1.12", 1);
  // A signed attribute, so it has to be in place before CMS_final. V_ASN1_SEQUENCE takes the bytes
  // as a finished DER element, tag and length included.
  bool described = CMS_signed_add1_attr_by_OBJ(signer, opusOid, V_ASN1_SEQUENCE, opus.data(),
                                               static_cast<int>(opus.size())) == 1;
  ASN1_OBJECT_free(opusOid);
  require(described, "add the program name");
  std::vector<const Credential*> carried = request.carried;
  // The signer's own certificate was already added by CMS_add1_signer; the stamper's has to be
  // added here.
  carried.push_back(request.stamper);
  for (const Credential* certificate : carried)
    require(CMS_add1_cert(message.get(), certificate->certificate.get()) == 1, "carry a certificate");
  platform::ossl::Bio input(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  require(input && CMS_final(message.get(), input.get(), nullptr, flags) == 1, "sign the content");

  // The signature value exists only after CMS_final. The stamp is therefore stored as an unsigned
  // attribute, which the signature does not cover, so adding it leaves the signature valid.
  std::string stamp = counterSignature(CMS_SignerInfo_get0_signature(signer), *request.stamper, std::time(nullptr));
  ASN1_OBJECT* stampOid = OBJ_txt2obj("1.2.840.113549.1.9.6", 1);
  bool stamped = CMS_unsigned_add1_attr_by_OBJ(signer, stampOid, V_ASN1_SEQUENCE, stamp.data(),
                                               static_cast<int>(stamp.size())) == 1;
  ASN1_OBJECT_free(stampOid);
  require(stamped, "add the counter-signature");

  std::string signature =
      derOf([&](unsigned char** out) { return i2d_CMS_ContentInfo(message.get(), out); }) + request.padding;
  std::string trailer;
  // Writes four bytes, lowest first: a size of 2620 (0x0A3C) becomes 3C 0A 00 00. The size
  // includes the padding, so a reader that steps back by it lands on the first byte of the DER.
  for (int shift = 0; shift < 32; shift += 8) trailer += static_cast<char>(signature.size() >> shift);
  return content + signature + trailer + std::string(platform::kSignatureMagic, sizeof platform::kSignatureMagic);
}

// The crafted cases: the trust anchor to add to the bundle, the revocation lists the cache needs
// and the signed files, each as a file name and its bytes.
struct CraftedCases {
  std::string trustAnchorPem;
  std::vector<std::pair<std::string, std::string>> cachedLists;
  std::vector<std::pair<std::string, std::string>> signedFiles;  // "crafted-*.exe"
};

// "valid" is the control; the other cases change one thing about it, so a different verdict points
// to that property. Keep this when adding a case: start from the control and vary a single
// certificate, chain or padding.
inline CraftedCases craftCases(const std::string& content) {
  const char* signing = "critical,digitalSignature";
  const char* stamping = "critical,timeStamping";
  Credential root = issue({"Zarvo Crafted Root", true, "critical,keyCertSign,cRLSign"}, nullptr);
  auto intermediate = [&](const char* name, const char* usage) {
    return issue({name, true, "critical,keyCertSign,cRLSign", usage}, &root);
  };
  Credential forCode = intermediate("Zarvo Crafted Code CA", "codeSigning");
  Credential forStamps = intermediate("Zarvo Crafted Stamp CA", "timeStamping");
  Credential forServers = intermediate("Zarvo Crafted Server CA", "serverAuth");
  Credential forAnything = intermediate("Zarvo Crafted Open CA", nullptr);
  Credential leaf = issue({"Zarvo Inc.", false, signing, "codeSigning"}, &forCode);
  // Issued directly by the root, so the control needs no stamping intermediate among its carried
  // certificates.
  Credential stamper = issue({"Zarvo Crafted TSA", false, signing, stamping}, &root);

  CraftedCases cases;
  cases.trustAnchorPem = pemOf(root.certificate.get());
  // Each of the five issuers gets its own list, since a list speaks only for certificates of the
  // authority that signed it. The names come from the current count, from crafted-0.crl for the
  // root to crafted-4.crl for the open intermediate.
  for (const Credential* issuer : {&root, &forCode, &forStamps, &forServers, &forAnything})
    cases.cachedLists.emplace_back("crafted-" + std::to_string(cases.cachedLists.size()) + ".crl",
                                   revocationList(*issuer));
  auto add = [&](const std::string& name, const SignatureRequest& request) {
    cases.signedFiles.emplace_back("crafted-" + name + ".exe", signedFile(content, request));
  };
  add("valid", {&leaf, &stamper, {&forCode}, ""});
  // The explicit 14 keeps the NUL and the five letters after it, which a plain C string would
  // lose.
  add("trailing-bytes", {&leaf, &stamper, {&forCode}, std::string("trailing\0bytes", 14)});
  // The common name is 17 bytes: the 10 of "Zarvo Inc.", a NUL and " Other". Code that treats it
  // as a C string would see just the accepted-looking first part.
  Credential nulName = issue({std::string("Zarvo Inc.\0 Other", 17), false, signing, "codeSigning"}, &forCode);
  add("nul-name", {&nulName, &stamper, {&forCode}, ""});
  Credential underServers = issue({"Zarvo Inc.", false, signing, "codeSigning"}, &forServers);
  add("intermediate-not-for-code", {&underServers, &stamper, {&forServers}, ""});
  Credential underAnything = issue({"Zarvo Inc.", false, signing, "codeSigning"}, &forAnything);
  add("intermediate-without-usage", {&underAnything, &stamper, {&forAnything}, ""});
  Credential nonRepudiation = issue({"Zarvo Inc.", false, "critical,nonRepudiation", "codeSigning"}, &forCode);
  add("leaf-without-digital-signature", {&nonRepudiation, &stamper, {&forCode}, ""});
  Credential noKeyUsage = issue({"Zarvo Inc.", false, nullptr, "codeSigning"}, &forCode);
  add("leaf-without-key-usage", {&noKeyUsage, &stamper, {&forCode}, ""});
  // The code intermediate issues this stamper as well, so carrying forCode is enough for both
  // chains.
  Credential stamperUnderCode = issue({"Zarvo Crafted TSA", false, signing, stamping}, &forCode);
  add("stamp-intermediate-not-for-stamps", {&leaf, &stamperUnderCode, {&forCode}, ""});
  Credential stamperUnderStamps = issue({"Zarvo Crafted TSA", false, signing, stamping}, &forStamps);
  // Two intermediates are carried here, because the leaf and the stamper chain to the root through
  // different ones.
  add("stamp-under-stamping-intermediate", {&leaf, &stamperUnderStamps, {&forCode, &forStamps}, ""});
  Credential stamperNonRepudiation = issue({"Zarvo Crafted TSA", false, "critical,nonRepudiation", stamping}, &root);
  add("stamp-without-digital-signature", {&leaf, &stamperNonRepudiation, {&forCode}, ""});
  return cases;
}

}  // namespace zjqtest::crafted
