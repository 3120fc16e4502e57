/*
 * Turns DER signatures into plain structures of names, serial numbers and attributes, and looks up
 * the certificates they refer to. Embedded signatures and separate blobs both pass through
 * decodeSignedData, and a SignedMessage then owns the parsed message and its own references to the
 * carried certificates. Issuer and serial number from signerInformation or decodeSignerInformation
 * are the key for findCertificate, which works because both sides go through nameBytes and
 * integerBytes. Decoding checks structure only; no signature is verified here.
 */
#include "platform/signing/signed_message.h"

#include "platform/signing/signature_trailer.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

namespace platform {
namespace {

// OpenSSL holds the magnitude without the DER sign padding: a serial number encoded as 00 80 comes
// out as 80. Compare it only with bytes obtained the same way.
ByteString integerBytes(const ASN1_INTEGER* integer) {
  if (!integer) return {};
  const unsigned char* data = ASN1_STRING_get0_data(integer);
  return ByteString(data, data + ASN1_STRING_length(integer));
}

ByteString nameBytes(const X509_NAME* name) {
  unsigned char* der = nullptr;
  // With a null `der` the call allocates the buffer itself, and `owned` then frees it.
  int length = name ? i2d_X509_NAME(name, &der) : -1;
  if (length <= 0) return {};
  ossl::Bytes owned(der);
  return ByteString(der, der + length);
}

std::string oidText(const ASN1_OBJECT* object) {
  char text[128] = {};
  // The final 1 asks for the dotted form even when OpenSSL knows a name for the object.
  int length = OBJ_obj2txt(text, sizeof text, object, 1);
  // The returned length is that of the full text, so a value of 128 or more means it was cut. An
  // empty result is better than a shortened OID, which could equal another one.
  if (length <= 0 || length >= static_cast<int>(sizeof text)) return {};
  return text;
}

SignatureAttribute attributeOf(X509_ATTRIBUTE* attribute) {
  SignatureAttribute result;
  result.oid = oidText(X509_ATTRIBUTE_get0_object(attribute));
  for (int i = 0; i < X509_ATTRIBUTE_count(attribute); ++i) {
    unsigned char* der = nullptr;
    int length = i2d_ASN1_TYPE(X509_ATTRIBUTE_get0_type(attribute, i), &der);
    // A value that cannot be encoded is left out, so `values` can be shorter than the attribute's
    // own count.
    if (length <= 0) continue;
    ossl::Bytes owned(der);
    result.values.emplace_back(der, der + length);
  }
  return result;
}

std::vector<SignatureAttribute> attributesOf(const STACK_OF(X509_ATTRIBUTE) * attributes) {
  std::vector<SignatureAttribute> result;
  // A missing optional attribute set is a null stack, whose count is -1; the loop does not run and
  // the result is empty.
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i)
    result.push_back(attributeOf(sk_X509_ATTRIBUTE_value(attributes, i)));
  return result;
}

std::string utf8Of(const ASN1_STRING* text) {
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, text);
  // Zero is a valid length for an empty string, and its buffer still has to be freed.
  if (length < 0) return {};
  ossl::Bytes owned(utf8);
  return std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
}

std::string alternativeEmail(X509* certificate, int extensionNid) {
  // Null when the certificate lacks the extension; the count is then -1 and the result empty.
  ossl::GeneralNames names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, extensionNid, nullptr, nullptr)));
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_EMAIL) return utf8Of(name->d.rfc822Name);
  }
  return {};
}

std::string simpleDisplayNameOf(X509* certificate, const X509_NAME* name, int alternativeNameNid) {
  // The order of this list decides, not the order in the name: with O and OU but no CN, the OU is
  // returned. The first attribute found ends the search even if its text is empty.
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index >= 0) return utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  }
  std::string email = alternativeEmail(certificate, alternativeNameNid);
  if (!email.empty()) return email;
  if (X509_NAME_entry_count(name) > 0) return utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)));
  return {};
}

}  // namespace

ossl::Cms decodeSignedData(std::span<const std::uint8_t> der) {
  const unsigned char* cursor = der.data();
  ossl::Cms message(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  // The decoder stops after one element, so a cursor short of the end reveals trailing bytes. The
  // type is looked at last because it needs a parsed message.
  if (!message || cursor != der.data() + der.size() || OBJ_obj2nid(CMS_get0_type(message.get())) != NID_pkcs7_signed)
    return nullptr;
  return message;
}

std::string subjectLine(X509* certificate) {
  // A subject too long for this buffer is cut, which is acceptable for messages but not for
  // comparing certificates.
  char text[512] = {};
  X509_NAME_oneline(X509_get_subject_name(certificate), text, sizeof text);
  return text;
}

ByteString SigningCertificate::serialNumber() const {
  return integerBytes(X509_get0_serialNumber(certificate_.get()));
}

std::string SigningCertificate::simpleDisplayName() const {
  return simpleDisplayNameOf(certificate_.get(), X509_get_subject_name(certificate_.get()), NID_subject_alt_name);
}

std::string SigningCertificate::issuerSimpleDisplayName() const {
  return simpleDisplayNameOf(certificate_.get(), X509_get_issuer_name(certificate_.get()), NID_issuer_alt_name);
}

// `message_` must stay declared before `certificates_`: members are initialised in declaration
// order, and the second reads from the first. CMS_get1_certs returns a new stack with its own
// references, or null when the message carries none.
SignedMessage::SignedMessage(ossl::Cms message)
    : message_(std::move(message)), certificates_(CMS_get1_certs(message_.get())) {}

std::optional<SignedMessage> SignedMessage::openEmbedded(const std::string& path) {
  EmbeddedSignature embedded = openEmbeddedSignature(path);
  // Unsigned, unreadable and malformed files all end here alike; a caller that needs the reason
  // has to use openEmbeddedSignature.
  if (embedded.state != SignatureState::Present) return std::nullopt;
  return openBlob(embedded.der);
}

std::optional<SignedMessage> SignedMessage::openBlob(std::span<const std::uint8_t> der) {
  ossl::Cms message = decodeSignedData(der);
  if (!message) return std::nullopt;
  return SignedMessage(std::move(message));
}

std::size_t SignedMessage::signerCount() const {
  return static_cast<std::size_t>(sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(message_.get())));
}

std::optional<SignerInformation> SignedMessage::signerInformation(std::size_t index) const {
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(message_.get());
  if (index >= static_cast<std::size_t>(sk_CMS_SignerInfo_num(signers))) return std::nullopt;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, static_cast<int>(index));
  SignerInformation result;
  ASN1_OCTET_STRING* keyId = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  // The pointers are borrowed from the signer. A signer named by key id leaves `issuer` and
  // `serial` null, which become empty byte strings.
  if (CMS_SignerInfo_get0_signer_id(signer, &keyId, &issuer, &serial) != 1) return std::nullopt;
  result.issuer = nameBytes(issuer);
  result.serialNumber = integerBytes(serial);
  for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i)
    result.authenticatedAttributes.push_back(attributeOf(CMS_signed_get_attr(signer, i)));
  for (int i = 0; i < CMS_unsigned_get_attr_count(signer); ++i)
    result.unauthenticatedAttributes.push_back(attributeOf(CMS_unsigned_get_attr(signer, i)));
  return result;
}

std::optional<SigningCertificate> SignedMessage::findCertificate(const ByteString& issuer,
                                                                 const ByteString& serial) const {
  // nameBytes also answers empty on failure, so an empty issuer must not be allowed to match such
  // a candidate.
  if (issuer.empty()) return std::nullopt;
  for (int i = 0; i < sk_X509_num(certificates_.get()); ++i) {
    X509* candidate = sk_X509_value(certificates_.get(), i);
    if (nameBytes(X509_get_issuer_name(candidate)) != issuer) continue;
    if (integerBytes(X509_get0_serialNumber(candidate)) != serial) continue;
    // The stack keeps its reference and the result gets one of its own, so it may outlive the
    // message. Without this the certificate would be freed twice.
    X509_up_ref(candidate);
    return SigningCertificate(ossl::Certificate(candidate));
  }
  return std::nullopt;
}

// The value is a bare SignerInfo without a ContentInfo around it, so the CMS message decoder does
// not apply.
std::optional<SignerInformation> decodeSignerInformation(std::span<const std::uint8_t> der) {
  const unsigned char* cursor = der.data();
  ossl::Pkcs7SignerInfo signer(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, static_cast<long>(der.size())));
  if (!signer || !signer->issuer_and_serial) return std::nullopt;
  SignerInformation result;
  result.issuer = nameBytes(signer->issuer_and_serial->issuer);
  result.serialNumber = integerBytes(signer->issuer_and_serial->serial);
  result.authenticatedAttributes = attributesOf(signer->auth_attr);
  result.unauthenticatedAttributes = attributesOf(signer->unauth_attr);
  return result;
}

}  // namespace platform
