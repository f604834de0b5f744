/*
 * Takes the OpenSSL session out of a libcurl handle and puts the server's certificate through the
 * maker's rules: the subject first, then the issuer key of the verified chain, stopping at the
 * first refusal.
 */
#include "network/upload_server_check.h"

#include <openssl/ssl.h>

#include "base/text.h"
#include "tls/issuer_key_check.h"

namespace parlevox {

std::optional<std::string> CheckUploadServer(CURL* handle) {
  curl_tlssessioninfo* session = nullptr;
  const CURLcode code = curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &session);
  SSL* ssl = code == CURLE_OK && session != nullptr && session->backend == CURLSSLBACKEND_OPENSSL
                 ? static_cast<SSL*>(session->internals)
                 : nullptr;
  // This pointer and the chain below are borrowed from the SSL object, so neither is freed here.
  X509* server = ssl != nullptr ? SSL_get0_peer_certificate(ssl) : nullptr;
  if (server == nullptr) {
    // Without a libcurl error the number is CURLE_PEER_FAILED_VERIFICATION, so the text never
    // reports error 0.
    return StringPrintf("WinHttpQueryOption(WINHTTP_OPTION_SERVER_CERT_CONTEXT) failed with error [%d].",
                        static_cast<int>(code != CURLE_OK ? code : CURLE_PEER_FAILED_VERIFICATION));
  }
  if (std::optional<std::string> refusal = CheckSubjectNamesMaker(server)) return refusal;
  // The chain OpenSSL verified against the system's trust store.
  STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl);
  if (chain == nullptr) {
    return StringPrintf("CertGetCertificateChain(certContext) failed with error [%ld].", SSL_get_verify_result(ssl));
  }
  return CheckIssuerKey(chain, UploadIssuerKeys());
}

}  // namespace parlevox
