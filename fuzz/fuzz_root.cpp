/*
 * Builds a self-signed CA certificate on the P-256 curve from a private scalar, name, serial
 * number and dates that are all constants. fixedKey derives the public point and packs both halves
 * into an OpenSSL key; fuzzRoot puts that key in a certificate and signs it with the same key.
 * Since name and key are equal in every run, files signed under the root earlier still chain to
 * one made afresh.
 */
#include "fuzz/fuzz_root.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>

namespace zjqfuzz {
namespace {

using zjqtest::crafted::addExtension;
using zjqtest::crafted::require;
using BigNumber = platform::ossl::Handle<BIGNUM, BN_free>;
using Group = platform::ossl::Handle<EC_GROUP, EC_GROUP_free>;
using Point = platform::ossl::Handle<EC_POINT, EC_POINT_free>;
using ParamBuilder = platform::ossl::Handle<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = platform::ossl::Handle<OSSL_PARAM, OSSL_PARAM_free>;
using KeyContext = platform::ossl::Handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// Changing a byte here changes the root's key, and whatever was signed under the former key no
// longer verifies against the new root.
constexpr unsigned char kPrivateScalar[32] = {
    0x5a, 0x4a, 0x51, 0x2d, 0x66, 0x75, 0x7a, 0x7a, 0x2d, 0x72, 0x6f, 0x6f, 0x74, 0x2d, 0x6b, 0x65,
    0x79, 0x2d, 0x6e, 0x6f, 0x74, 0x2d, 0x66, 0x6f, 0x72, 0x2d, 0x75, 0x73, 0x65, 0x2d, 0x30, 0x31};
constexpr char kCommonName[] = "Zarvo Fuzz Root";
constexpr char kNotBefore[] = "20200101000000Z";
constexpr char kNotAfter[] = "20991231235959Z";

platform::ossl::Key fixedKey() {
  Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  BigNumber scalar(BN_bin2bn(kPrivateScalar, sizeof kPrivateScalar, nullptr));
  Point point(group ? EC_POINT_new(group.get()) : nullptr);
  // With no other point given, EC_POINT_mul multiplies the curve's generator by the scalar, which
  // is the public key. A failed group leaves point null, so this check covers it too.
  require(point && scalar && EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr) == 1,
          "compute the root's public key");
  // An uncompressed P-256 point takes 1 prefix byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
  unsigned char publicKey[65];
  std::size_t publicLength =
      EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, publicKey, sizeof publicKey, nullptr);
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  require(builder && publicLength == sizeof publicKey &&
              OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) == 1 &&
              OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey, publicLength) == 1,
          "describe the root's key");
  // The builder keeps only a pointer to the scalar until this call copies it, so scalar must
  // outlive the builder's use here.
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  require(params && context && EVP_PKEY_fromdata_init(context.get()) == 1 &&
              EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) == 1,
          "make the root's key");
  return platform::ossl::Key(key);
}

}  // namespace

zjqtest::crafted::Credential fuzzRoot() {
  zjqtest::crafted::Credential root{platform::ossl::Certificate(X509_new()), fixedKey()};
  X509* certificate = root.certificate.get();
  require(certificate != nullptr, "make the root's certificate");
  X509_set_version(certificate, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // This name belongs to the certificate, so adding an entry changes the subject in place and
  // nothing is freed here.
  X509_NAME* name = X509_get_subject_name(certificate);
  require(X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(kCommonName), -1, -1, 0) == 1,
          "name the root");
  // Copies the name, so it must follow the entry added above. Issuer equal to subject is what
  // marks the root as self-issued.
  X509_set_issuer_name(certificate, name);
  require(ASN1_TIME_set_string(X509_getm_notBefore(certificate), kNotBefore) == 1 &&
              ASN1_TIME_set_string(X509_getm_notAfter(certificate), kNotAfter) == 1,
          "date the root");
  X509_set_pubkey(certificate, root.key.get());
  // The "hash" identifier is computed from the public key, so the key must already be set.
  addExtension(certificate, NID_subject_key_identifier, "hash");
  addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  // The root signs revocation lists as well as certificates, hence both usages.
  addExtension(certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The signature covers all the fields above, so it comes last; X509_sign returns the signature's
  // length, or 0 on failure.
  require(X509_sign(certificate, root.key.get(), EVP_sha256()) > 0, "sign the root");
  return root;
}

}  // namespace zjqfuzz
