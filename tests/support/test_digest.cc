/*
 * Hashes a byte string with one EVP_Digest call and hex-encodes the result; if OpenSSL refuses
 * MD5, a marker text comes back.
 */
#include "support/test_digest.h"

#include <openssl/evp.h>

#include <span>

#include "base/hex.h"

namespace parlevox::testing {

std::string Md5HexForTest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return "<no MD5>";
  return HexEncode(std::span(digest, length));
}

}  // namespace parlevox::testing
