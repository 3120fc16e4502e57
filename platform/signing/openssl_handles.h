// Owned OpenSSL objects: each handle frees its object with the matching OpenSSL call.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace platform::ossl {

// The free function is part of the type, so the deleter stores nothing and handles with different
// free functions cannot be mixed up. unique_ptr skips the call for a null pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* object) const { Free(object); }
};

template <typename T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;

// Frees the whole chain, so a handle on the top filter releases the BIOs below it too.
inline void freeBio(BIO* bio) { BIO_free_all(bio); }
// Drops one reference to each certificate and then frees the stack; a certificate that also has a
// reference elsewhere lives on.
inline void freeCertStack(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }
// Frees the stack alone. The certificates need another owner that outlives the list; popping them
// here would release references the list never took.
inline void freeCertList(STACK_OF(X509) * certificates) { sk_X509_free(certificates); }
inline void freeCrlStack(STACK_OF(X509_CRL) * crls) { sk_X509_CRL_pop_free(crls, X509_CRL_free); }
inline void freeDistPoints(STACK_OF(DIST_POINT) * points) { sk_DIST_POINT_pop_free(points, DIST_POINT_free); }
inline void freeGeneralNames(GENERAL_NAMES* names) { GENERAL_NAMES_free(names); }
// OPENSSL_free is a macro and cannot be a template argument, hence this function.
inline void freeBytes(unsigned char* bytes) { OPENSSL_free(bytes); }

using Bio = Handle<BIO, freeBio>;
using Cms = Handle<CMS_ContentInfo, CMS_ContentInfo_free>;
using Certificate = Handle<X509, X509_free>;
using CertificateStack = Handle<STACK_OF(X509), freeCertStack>;  // owns its certificates
using CertificateList = Handle<STACK_OF(X509), freeCertList>;     // borrows them
using Crl = Handle<X509_CRL, X509_CRL_free>;
using CrlStack = Handle<STACK_OF(X509_CRL), freeCrlStack>;
using DistPoints = Handle<STACK_OF(DIST_POINT), freeDistPoints>;
using GeneralNames = Handle<GENERAL_NAMES, freeGeneralNames>;
using Store = Handle<X509_STORE, X509_STORE_free>;
using StoreContext = Handle<X509_STORE_CTX, X509_STORE_CTX_free>;
using Pkcs7SignerInfo = Handle<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using TstInfo = Handle<TS_TST_INFO, TS_TST_INFO_free>;
using DigestContext = Handle<EVP_MD_CTX, EVP_MD_CTX_free>;
using Key = Handle<EVP_PKEY, EVP_PKEY_free>;
using Bytes = Handle<unsigned char, freeBytes>;

}  // namespace platform::ossl
