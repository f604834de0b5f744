// Owners of the OpenSSL objects that the program, the tools and the tests
// hold. Here, the lowest layer that links OpenSSL.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/scoped_resource.h"

namespace parlevox {

// A stack that owns its certificates.
inline void FreeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }
// Bytes that OpenSSL allocated for the caller (DER encodings, UTF-8 texts); OPENSSL_free is a macro.
inline void FreeOpenSslBytes(unsigned char* bytes) { OPENSSL_free(bytes); }

using ScopedBio = ScopedPointer<BIO, BIO_free_all>;
using ScopedCertificate = ScopedPointer<X509, X509_free>;
using ScopedCertificates = ScopedPointer<STACK_OF(X509), FreeCertificates>;
using ScopedCertificateStore = ScopedPointer<X509_STORE, X509_STORE_free>;
using ScopedCertificateStoreContext = ScopedPointer<X509_STORE_CTX, X509_STORE_CTX_free>;
using ScopedCms = ScopedPointer<CMS_ContentInfo, CMS_ContentInfo_free>;
using ScopedKey = ScopedPointer<EVP_PKEY, EVP_PKEY_free>;
using ScopedDigestContext = ScopedPointer<EVP_MD_CTX, EVP_MD_CTX_free>;
using ScopedCipherContext = ScopedPointer<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using ScopedOpenSslBytes = ScopedPointer<unsigned char, FreeOpenSslBytes>;

}  // namespace parlevox
