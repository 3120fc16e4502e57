#include "updater/code_sign_wrapper.h"

#include "platform/signing/code_signature.h"
#include "platform/files/settings.h"
#include "platform/signing/signed_message.h"
#include "runtime/logging_reference.h"
#include "runtime/plx_log.h"
#include "runtime/vosk_text.h"
#include "runtime/wide_path.h"

#include <algorithm>

namespace {

constexpr char kComponent[] = "ZarvoJQCodeSignWrapper";

LoggingReference gLogging;

void logLine(int level, const char* text) { gLogging.log(kComponent, level, "%s", text); }

// A text whose conversion fails becomes the empty text.
std::u16string wide(const std::string& text) { return vosk::utf8ToWide(text.c_str()).value_or(u""); }
std::string narrow(const std::u16string& text) { return vosk::wideToUtf8(text.c_str()).value_or(""); }

std::vector<std::u16string> builtInSignerNames() {
  return {wide(platform::settingText("codeSign.signerName1", "Zarvo Systems Incorporated")),
          wide(platform::settingText("codeSign.signerName2", "Zarvo Systems Incorporated.")),
          wide(platform::settingText("codeSign.signerName3", "Zarvo Inc."))};
}

bool verifyTrust(const std::u16string& path, platform::RevocationRetrieval retrieval) {
  platform::TrustVerdict verdict = platform::verifyFileTrust(narrow(path), retrieval);
  if (verdict.result == platform::kTrustSuccess) {
    logLine(kPlxLogInfo, "Signature found");
    return true;
  }
  if (verdict.result == platform::kTrustNoSignature) logLine(kPlxLogDebug, "No signature found");
  return false;
}

// The first opus information attribute must decode and carry a program name.
bool hasProgramName(const platform::SignerInformation& signer) {
  auto opus = std::find_if(signer.authenticatedAttributes.begin(), signer.authenticatedAttributes.end(),
                           [](const platform::SignatureAttribute& a) { return a.oid == platform::kOidOpusInfo; });
  if (opus == signer.authenticatedAttributes.end() || opus->values.empty()) return false;
  std::optional<platform::OpusInformation> information = platform::decodeOpusInformation(opus->values.front());
  return information && information->programName && !information->programName->empty();
}

// Exact, case-sensitive and over the whole length of both names.
bool isAcceptedName(const std::u16string& name, const std::vector<std::u16string>& acceptedNames) {
  std::vector<std::u16string> builtIn = builtInSignerNames();
  return std::find(builtIn.begin(), builtIn.end(), name) != builtIn.end() ||
         std::find(acceptedNames.begin(), acceptedNames.end(), name) != acceptedNames.end();
}

// The time-stamp signer's certificate, found in `store` by issuer and serial, with a serial number
// and non-empty issuer and subject display names.
bool hasStampCertificate(const platform::SignedMessage& store, const platform::SignerInformation& stamp) {
  std::optional<platform::SigningCertificate> certificate = store.findCertificate(stamp.issuer, stamp.serialNumber);
  return certificate && !certificate->serialNumber().empty() && !certificate->issuerSimpleDisplayName().empty() &&
         !certificate->simpleDisplayName().empty();
}

// The first unauthenticated attribute that is a counter-signature or an RFC 3161 token decides.
bool isTimeStamped(const platform::SignedMessage& message, const platform::SignerInformation& signer) {
  for (const platform::SignatureAttribute& attribute : signer.unauthenticatedAttributes) {
    if (attribute.oid == platform::kOidCounterSignature) {
      if (attribute.values.empty()) return false;
      std::optional<platform::SignerInformation> stamp = platform::decodeSignerInformation(attribute.values.front());
      return stamp && hasStampCertificate(message, *stamp);
    }
    if (attribute.oid == platform::kOidRfc3161TimeStamp) {
      if (attribute.values.empty()) return false;
      std::optional<platform::SignedMessage> token = platform::SignedMessage::openBlob(attribute.values.front());
      std::optional<platform::SignerInformation> stamp = token ? token->signerInformation(0) : std::nullopt;
      return stamp && hasStampCertificate(*token, *stamp);
    }
  }
  return false;
}

// Shared tail of both checks: the signer check after a trust check passed.
bool checkSignerAndLog(const std::vector<std::u16string>& acceptedNames, const std::u16string& path) {
  logLine(kPlxLogInfo, "Found valid signature, checking if signed by Zarvo or not");
  std::string signerName;
  if (ZarvoJQCodeSignWrapper::checkSignerName(acceptedNames, path, signerName)) {
    logLine(kPlxLogInfo, "Client app successfully signed");
    return true;
  }
  logLine(kPlxLogDebug, "Unknown Signer");
  return false;
}

}  // namespace

void ZarvoJQCodeSignWrapper::setLoggingService(_PLXLoggingService* service) { gLogging.set(service); }

bool ZarvoJQCodeSignWrapper::verifyFileSignature(std::vector<std::string> acceptedNames, std::string path) {
  if (path.empty()) {
    logLine(kPlxLogDebug, "No input file path");
    return false;
  }
  std::vector<std::u16string> names;
  for (const std::string& name : acceptedNames) names.push_back(wide(name));
  return verifySignatureAndSigner(names, wide(path));
}

bool ZarvoJQCodeSignWrapper::verifySelfSigned(const std::string& path) {
  if (path.empty()) {
    logLine(kPlxLogDebug, "No input file path");
    return false;
  }
  return selfSigningCheck(wide(path));
}

bool ZarvoJQCodeSignWrapper::verifySignatureAndSigner(const std::vector<std::u16string>& acceptedNames,
                                                      const std::u16string& path) {
  if (path.empty()) {
    logLine(kPlxLogDebug, "No input file path");
    return false;
  }
  if (!winVerifyTrust(path)) {
    logLine(kPlxLogDebug, "No signature found");
    return false;
  }
  return checkSignerAndLog(acceptedNames, path);
}

bool ZarvoJQCodeSignWrapper::selfSigningCheck(const std::u16string& path) {
  logLine(kPlxLogInfo, "Signature Self Signing Check");
  if (path.empty()) {
    logLine(kPlxLogDebug, "No input file path");
    return false;
  }
  if (!winVerifyTrust(path) && !winVerifyTrustStrict(path)) {
    logLine(kPlxLogDebug, "No signature found");
    return false;
  }
  return checkSignerAndLog({}, path);
}

bool ZarvoJQCodeSignWrapper::winVerifyTrust(const std::u16string& path) {
  return verifyTrust(path, platform::RevocationRetrieval::CacheOnly);
}

bool ZarvoJQCodeSignWrapper::winVerifyTrustStrict(const std::u16string& path) {
  return verifyTrust(path, platform::RevocationRetrieval::Network);
}

bool ZarvoJQCodeSignWrapper::checkSignerName(const std::vector<std::u16string>& acceptedNames,
                                             const std::u16string& path, std::string& signerName) {
  if (path.empty() || !winVerifyTrust(path)) return false;
  std::optional<platform::SignedMessage> message = platform::SignedMessage::openEmbedded(narrow(path));
  std::optional<platform::SignerInformation> signer = message ? message->signerInformation(0) : std::nullopt;
  if (!signer || !hasProgramName(*signer)) return false;
  std::optional<platform::SigningCertificate> certificate =
      message->findCertificate(signer->issuer, signer->serialNumber);
  if (!certificate || certificate->serialNumber().empty()) return false;
  // The whole name, as long as the certificate has it: one holding U+0000 matches no name.
  std::string displayName = certificate->simpleDisplayName();
  std::u16string name = vosk::wideOf(displayName);
  if (name.empty()) return false;
  signerName = displayName;
  if (name.find(u'\0') != std::u16string::npos) return false;
  return isAcceptedName(name, acceptedNames) && isTimeStamped(*message, *signer);
}
