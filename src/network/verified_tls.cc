/*
 * Limits an easy handle to https and replaces libcurl's certificate chain check with
 * VerifyWithSslSupport, set on each new TLS context.
 */
#include "network/verified_tls.h"

#include <openssl/ssl.h>

#include "network/curl_checks.h"
#include "tls/ssl_support.h"

namespace parlevox {
namespace {

// libcurl calls this for every new TLS context, after its own set-up.
CURLcode InstallVerifier(CURL*, void* ssl_context, void*) {
  SSL_CTX_set_verify(static_cast<SSL_CTX*>(ssl_context), SSL_VERIFY_PEER, &VerifyWithSslSupport);
  return CURLE_OK;
}

}  // namespace

CURLcode ApplyVerifiedTls(CURL* handle) {
  // With 0 libcurl asks OpenSSL for no peer verification; InstallVerifier turns it on again with
  // its own callback, so the two settings belong together. The host name check below stays
  // libcurl's.
  CURLcode code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (code == CURLE_OK) code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (code == CURLE_OK) code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_SSL_CTX_FUNCTION, &InstallVerifier);
  if (code == CURLE_OK) code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_PROTOCOLS_STR, "https");
  if (code == CURLE_OK) code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  return code;
}

}  // namespace parlevox
