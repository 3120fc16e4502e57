// Reading a CMS (PKCS #7) signature: its signers, their attributes, the certificates it carries and
// the display names of those certificates; the stand-in for CryptQueryObject, CryptMsgGetParam,
// CryptDecodeObject, CertFindCertificateInStore and CertGetNameStringW.
#pragma once

#include "platform/signing/openssl_handles.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view kOidOpusInfo = "1.3.6.1.4.1.311.2.1.12";
inline constexpr std::string_view kOidCounterSignature = "1.2.840.113549.1.9.6";
inline constexpr std::string_view kOidRfc3161TimeStamp = "1.3.6.1.4.1.311.3.3.1";

using ByteString = std::vector<std::uint8_t>;

struct SignatureAttribute {
  std::string oid;               // dotted form
  std::vector<ByteString> values;  // DER of each value
};

struct SignerInformation {
  ByteString issuer;        // DER of the issuer's name; empty when the signer is named by key id
  ByteString serialNumber;  // content bytes of the serial number
  std::vector<SignatureAttribute> authenticatedAttributes;
  std::vector<SignatureAttribute> unauthenticatedAttributes;
};

class SigningCertificate {
 public:
  explicit SigningCertificate(ossl::Certificate certificate) : certificate_(std::move(certificate)) {}

  ByteString serialNumber() const;
  // CERT_NAME_SIMPLE_DISPLAY_TYPE: common name, unit, organisation or e-mail attribute, else the
  // alternative name's e-mail, else the first attribute; UTF-8, empty when the name has none.
  std::string simpleDisplayName() const;
  std::string issuerSimpleDisplayName() const;  // the same with CERT_NAME_ISSUER_FLAG
  X509* get() const { return certificate_.get(); }

 private:
  ossl::Certificate certificate_;
};

// A SignedData ContentInfo whose encoding fills `der` to its last byte; null for anything else.
ossl::Cms decodeSignedData(std::span<const std::uint8_t> der);

// The certificate's subject on one line, for messages.
std::string subjectLine(X509* certificate);

// A SignedData message and the certificates it carries (the "store").
class SignedMessage {
 public:
  // The signature appended to the file at `path`; nothing when there is none, it does not parse or
  // it does not end where the trailer says.
  static std::optional<SignedMessage> openEmbedded(const std::string& path);
  // A DER SignedData (ContentInfo) that fills the blob, such as an RFC 3161 time-stamp token.
  static std::optional<SignedMessage> openBlob(std::span<const std::uint8_t> der);

  std::size_t signerCount() const;
  std::optional<SignerInformation> signerInformation(std::size_t index) const;
  // CERT_FIND_SUBJECT_CERT: the carried certificate with this issuer and serial number.
  std::optional<SigningCertificate> findCertificate(const ByteString& issuer, const ByteString& serial) const;

  CMS_ContentInfo* get() const { return message_.get(); }
  STACK_OF(X509) * certificates() const { return certificates_.get(); }

 private:
  explicit SignedMessage(ossl::Cms message);
  ossl::Cms message_;
  ossl::CertificateStack certificates_;
};

// A PKCS #7 SignerInfo, the value of a counter-signature attribute.
std::optional<SignerInformation> decodeSignerInformation(std::span<const std::uint8_t> der);

struct SpcLink {
  enum class Choice { None = 0, Url = 1, Moniker = 2, File = 3 };
  Choice choice = Choice::None;
  std::string text;  // the URL or file name; empty for a moniker
};

struct OpusInformation {
  std::optional<std::string> programName;
  SpcLink moreInfo;
  SpcLink publisherInfo;
};

// SpcSpOpusInfo, the value of the opus information attribute; nothing when it does not decode.
std::optional<OpusInformation> decodeOpusInformation(std::span<const std::uint8_t> der);

}  // namespace platform
