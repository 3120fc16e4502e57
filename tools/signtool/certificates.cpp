// make-cert and make-crl.
#include "tools/signtool/signtool.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace signtool {
namespace {

using namespace platform::ossl;

using BigNumber = Handle<BIGNUM, BN_free>;
using Extension = Handle<X509_EXTENSION, X509_EXTENSION_free>;
using AsnInteger = Handle<ASN1_INTEGER, ASN1_INTEGER_free>;
using AsnTime = Handle<ASN1_TIME, ASN1_TIME_free>;

Key newKey(const std::string& type) {
  Key key(type == "rsa" ? EVP_RSA_gen(2048) : type == "ec" ? EVP_EC_gen("P-256") : nullptr);
  if (!key) throw Failure("cannot generate a key of type " + type);
  return key;
}

AsnInteger serialFrom(const std::string& hex) {
  BIGNUM* raw = nullptr;
  if (hex.empty()) {
    raw = BN_new();
    if (!raw || BN_rand(raw, 120, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1) throw Failure("cannot make a serial");
  } else if (BN_hex2bn(&raw, hex.c_str()) != static_cast<int>(hex.size())) {
    BN_free(raw);
    throw Failure("bad serial number " + hex);
  }
  BigNumber number(raw);
  AsnInteger serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
  if (!serial) throw Failure("cannot encode serial " + hex);
  return serial;
}

std::string serialHex(const ASN1_INTEGER* serial) {
  BigNumber number(ASN1_INTEGER_to_BN(serial, nullptr));
  char* hex = number ? BN_bn2hex(number.get()) : nullptr;
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  return text;
}

void addNameEntry(X509_NAME* name, const char* field, const std::string& value) {
  if (value.empty()) return;
  if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                 -1, -1, 0) != 1)
    throw Failure(std::string("cannot set ") + field + " to " + value);
}

void addExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value) {
  Extension extension(X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str()));
  if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
    throw Failure("cannot add extension " + std::string(OBJ_nid2sn(nid)) + " = " + value);
}

void addProfile(X509* certificate, X509* issuer, const std::string& kind, const std::vector<std::string>& crlUrls) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  addExtension(certificate, &context, NID_subject_key_identifier, "hash");
  if (issuer != certificate) addExtension(certificate, &context, NID_authority_key_identifier, "keyid");
  if (kind == "ca") {
    addExtension(certificate, &context, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(certificate, &context, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, &context, NID_key_usage, "critical,digitalSignature");
    if (kind == "codesign") addExtension(certificate, &context, NID_ext_key_usage, "codeSigning");
    else if (kind == "timestamp") addExtension(certificate, &context, NID_ext_key_usage, "critical,timeStamping");
    else if (kind != "plain") throw Failure("unknown certificate kind " + kind);
  }
  std::string points;
  for (const std::string& url : crlUrls) points += (points.empty() ? "URI:" : ",URI:") + url;
  if (!points.empty()) addExtension(certificate, &context, NID_crl_distribution_points, points);
}

// Writes a new PEM file; `privateFile` makes it readable by its owner only.
void writePem(const std::string& path, const std::function<int(BIO*)>& write, bool privateFile = false) {
  std::remove(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFile ? 0600 : 0644);
  std::FILE* stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!stream && fd >= 0) close(fd);
  Bio out(stream ? BIO_new_fp(stream, BIO_CLOSE) : nullptr);
  if (!out && stream) std::fclose(stream);
  if (!out || write(out.get()) != 1) throw Failure("cannot write " + path);
}

}  // namespace

int makeCertificate(const Options& options) {
  std::string kind = options.text("kind", "codesign");
  Key key = newKey(options.text("key-type", "ec"));
  Certificate certificate(X509_new());
  X509_set_version(certificate.get(), X509_VERSION_3);
  AsnInteger serial = serialFrom(options.text("serial", ""));
  X509_set_serialNumber(certificate.get(), serial.get());
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  addNameEntry(subject, "CN", options.text("cn", ""));
  addNameEntry(subject, "OU", options.text("ou", ""));
  addNameEntry(subject, "O", options.text("org", ""));
  if (X509_NAME_entry_count(subject) == 0) throw Failure("give --cn, --ou or --org");
  ASN1_TIME_set(X509_getm_notBefore(certificate.get()), parseTime(options.text("not-before", "now-1d")));
  ASN1_TIME_set(X509_getm_notAfter(certificate.get()), parseTime(options.text("not-after", "now+3650d")));
  X509_set_pubkey(certificate.get(), key.get());

  Certificate issuer;
  Key issuerKey;
  if (options.has("issuer-cert")) {
    issuer = readCertificate(options.required("issuer-cert"));
    issuerKey = readKey(options.required("issuer-key"));
  } else if (kind != "ca") {
    throw Failure("only a CA certificate may be self-signed; give --issuer-cert and --issuer-key");
  }
  X509* signerCertificate = issuer ? issuer.get() : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signerCertificate));
  addProfile(certificate.get(), signerCertificate, kind, options.all("crl-url"));
  if (X509_sign(certificate.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256()) <= 0)
    throw Failure("cannot sign the certificate");

  writePem(options.required("out-key"), [&](BIO* out) {
    return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  }, true);
  writePem(options.required("out-cert"), [&](BIO* out) { return PEM_write_bio_X509(out, certificate.get()); });
  std::printf("%s\n", serialHex(X509_get0_serialNumber(certificate.get())).c_str());
  return 0;
}

int makeRevocationList(const Options& options) {
  Certificate issuer = readCertificate(options.required("issuer-cert"));
  Key issuerKey = readKey(options.required("issuer-key"));
  Handle<X509_CRL, X509_CRL_free> list(X509_CRL_new());
  X509_CRL_set_version(list.get(), X509_CRL_VERSION_2);
  X509_CRL_set_issuer_name(list.get(), X509_get_subject_name(issuer.get()));
  AsnTime thisUpdate(ASN1_TIME_set(nullptr, parseTime(options.text("this-update", "now-1h"))));
  AsnTime nextUpdate(ASN1_TIME_set(nullptr, parseTime(options.text("next-update", "now+30d"))));
  X509_CRL_set1_lastUpdate(list.get(), thisUpdate.get());
  X509_CRL_set1_nextUpdate(list.get(), nextUpdate.get());

  std::vector<AsnInteger> serials;
  for (const std::string& path : options.all("revoke-cert"))
    serials.emplace_back(ASN1_INTEGER_dup(X509_get0_serialNumber(readCertificate(path).get())));
  for (const std::string& hex : options.all("revoke-serial")) serials.push_back(serialFrom(hex));
  for (AsnInteger& serial : serials) {
    X509_REVOKED* entry = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(entry, serial.get());
    X509_REVOKED_set_revocationDate(entry, thisUpdate.get());
    X509_CRL_add0_revoked(list.get(), entry);
  }
  X509_CRL_sort(list.get());
  if (X509_CRL_sign(list.get(), issuerKey.get(), EVP_sha256()) <= 0) throw Failure("cannot sign the list");

  std::string out = options.required("out");
  if (options.has("pem")) {
    writePem(out, [&](BIO* bio) { return PEM_write_bio_X509_CRL(bio, list.get()); });
    return 0;
  }
  unsigned char* der = nullptr;
  int length = i2d_X509_CRL(list.get(), &der);
  if (length <= 0) throw Failure("cannot encode the list");
  Bytes owned(der);
  writeFile(out, std::vector<unsigned char>(der, der + length));
  return 0;
}

}  // namespace signtool
