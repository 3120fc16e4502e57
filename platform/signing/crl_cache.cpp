/*
 * Tells whether certificates of a verified chain are revoked, using lists from a cache folder and,
 * where allowed, from the network. checkChain loads the folder on its first call, asks currentList
 * for a usable list and turns to fetchLists only when there is none. Lists enter lists_ once they
 * parse; currentList tests issuer, signature and dates at each lookup. A certificate without a
 * usable list fails the check.
 */
#include "platform/signing/crl_cache.h"

#include "platform/files/folders.h"
#include "platform/base/unique_fd.h"
#include "platform/signing/signed_message.h"
#include "platform/signing/url_fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace platform {
namespace {

// Lists are written under this prefix and renamed to their cache name once complete.
constexpr std::string_view kTemporaryPrefix = ".fetch-";

// Tries DER first, then PEM; the result is null when neither fits.
ossl::Crl parseList(const std::vector<std::uint8_t>& bytes) {
  const unsigned char* cursor = bytes.data();
  ossl::Crl list(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(bytes.size())));
  if (list) return list;
  ossl::Bio memory(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  return ossl::Crl(memory ? PEM_read_bio_X509_CRL(memory.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::vector<std::string> distributionPointUrls(X509* certificate) {
  std::vector<std::string> urls;
  ossl::DistPoints points(static_cast<STACK_OF(DIST_POINT)*>(
      X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr)));
  // Without the extension the stack is null and its count is -1, so no URLs result.
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    DIST_POINT_NAME* name = sk_DIST_POINT_value(points.get(), i)->distpoint;
    // Type 0 is a full name; the other form is relative to the issuer's name and holds no URL.
    if (!name || name->type != 0) continue;
    for (int j = 0; j < sk_GENERAL_NAME_num(name->name.fullname); ++j) {
      GENERAL_NAME* entry = sk_GENERAL_NAME_value(name->name.fullname, j);
      if (entry->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = entry->d.uniformResourceIdentifier;
      urls.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                        static_cast<std::size_t>(ASN1_STRING_length(uri)));
    }
  }
  return urls;
}

// Hashing gives 64 hex digits plus ".crl" without slashes, whatever the URL holds; the byte 0xa7
// adds "a7". The same URL maps to the same file, so a new fetch replaces the old list.
std::string cacheFileName(const std::string& url) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char byte : digest) {
    name += hex[byte >> 4];
    name += hex[byte & 15];
  }
  return name + ".crl";
}

// Writes the list into the cache through a temporary file, so readers never see half a list.
bool storeList(const std::string& folder, const std::string& url, X509_CRL* list) {
  unsigned char* der = nullptr;
  int length = i2d_X509_CRL(list, &der);
  if (length <= 0) return false;
  ossl::Bytes owned(der);
  if (!makeFolders(folder, 0755)) return false;
  // Placed in the cache folder itself because rename works only within one file system.
  std::string temporary = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
  UniqueFd file(::mkstemp(temporary.data()));
  if (!file) return false;
  // mkstemp creates the file for its owner alone, so the mode is widened for other readers. A
  // short write counts as failure, and fsync comes before the rename gives the file its final
  // name.
  bool written = ::write(file.get(), der, static_cast<std::size_t>(length)) == length &&
                 ::fchmod(file.get(), 0644) == 0 && ::fsync(file.get()) == 0;
  file.reset();
  if (!written || ::rename(temporary.c_str(), (folder + "/" + cacheFileName(url)).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Refuses a list dated in the future or past its nextUpdate; one without nextUpdate does not run
// out.
bool isCurrent(const X509_CRL* list) {
  std::time_t now = std::time(nullptr);
  const ASN1_TIME* thisUpdate = X509_CRL_get0_lastUpdate(list);
  const ASN1_TIME* nextUpdate = X509_CRL_get0_nextUpdate(list);
  if (!thisUpdate || X509_cmp_time(thisUpdate, &now) > 0) return false;
  return !nextUpdate || X509_cmp_time(nextUpdate, &now) > 0;
}

}  // namespace

RevocationChecker::RevocationChecker(const TrustPolicy& policy, RevocationRetrieval retrieval)
    : policy_(policy), retrieval_(retrieval) {}

void RevocationChecker::loadCache() {
  // Set first, so a missing folder, which yields no entries, is not scanned again.
  loaded_ = true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(policy_.crlCacheFolder, error)) {
    if (entry.path().filename().string().starts_with(kTemporaryPrefix)) continue;  // still being written
    std::error_code statError;
    // A size that cannot be read comes back as the largest value, so that file is skipped too.
    if (!entry.is_regular_file(statError) || entry.file_size(statError) > policy_.maxCrlBytes) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (ossl::Crl list = parseList(bytes)) lists_.push_back(std::move(list));
  }
}

// The freshest current list that `issuer` signed for `certificate`'s issuer name.
const X509_CRL* RevocationChecker::currentList(X509* certificate, X509* issuer) const {
  const X509_CRL* best = nullptr;
  for (const ossl::Crl& list : lists_) {
    if (X509_NAME_cmp(X509_CRL_get_issuer(list.get()), X509_get_issuer_name(certificate)) != 0) continue;
    // A delta list holds only changes to a base list, so absence from it proves nothing.
    if (X509_CRL_get_ext_by_NID(list.get(), NID_delta_crl, -1) >= 0) continue;
    // A matching name is no proof of origin; the issuer's key must verify the list.
    if (X509_CRL_verify(list.get(), X509_get0_pubkey(issuer)) != 1 || !isCurrent(list.get())) continue;
    if (!best || ASN1_TIME_compare(X509_CRL_get0_lastUpdate(list.get()), X509_CRL_get0_lastUpdate(best)) > 0)
      best = list.get();
  }
  return best;
}

void RevocationChecker::fetchLists(X509* certificate, X509* issuer) {
  for (const std::string& url : distributionPointUrls(certificate)) {
    UrlFetchResult fetched = fetchUrl(url, policy_.maxCrlBytes, policy_.fetchTimeoutMs);
    if (!fetched.ok) continue;
    ossl::Crl list = parseList(fetched.body);
    if (!list) continue;
    // The result is ignored because the list still serves from memory when the cache cannot be
    // written.
    storeList(policy_.crlCacheFolder, url, list.get());
    lists_.push_back(std::move(list));
    // A stale or wrongly signed list does not end the search; the next URL is tried.
    if (currentList(certificate, issuer)) return;
  }
}

TrustResult RevocationChecker::checkChain(STACK_OF(X509) * chain, std::string& detail) {
  if (!loaded_) loadCache();
  // With three certificates the pairs are 0 with 1 and 1 with 2. The anchor comes last and needs
  // no list, so a chain of one passes.
  for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
    X509* certificate = sk_X509_value(chain, i);
    X509* issuer = sk_X509_value(chain, i + 1);
    const X509_CRL* list = currentList(certificate, issuer);
    if (!list && retrieval_ == RevocationRetrieval::Network) {
      fetchLists(certificate, issuer);
      list = currentList(certificate, issuer);
    }
    if (!list) {
      detail = "no current revocation list for " + subjectLine(certificate) + " in " + policy_.crlCacheFolder;
      return kRevocationOffline;
    }
    X509_REVOKED* entry = nullptr;
    // 1 means revoked, while 2 marks an entry that lifts an earlier hold. The revocation date is
    // not compared with the signing time.
    if (X509_CRL_get0_by_cert(const_cast<X509_CRL*>(list), &entry, certificate) == 1) {
      detail = subjectLine(certificate) + " is revoked";
      return kCertRevoked;
    }
  }
  return kTrustSuccess;
}

}  // namespace platform
