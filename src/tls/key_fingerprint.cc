/*
 * Converts between certificates, fingerprints and the hex text of the settings. A fingerprint
 * covers the whole encoded key structure, algorithm included, while SubjectPublicKeyHex gives the
 * key bits alone, so the two forms cannot stand in for each other.
 */
#include "tls/key_fingerprint.h"

#include <openssl/sha.h>

#include <algorithm>
#include <span>

#include "base/hex.h"
#include "system/openssl_owners.h"

namespace parlevox {

std::optional<KeyFingerprint> ComputeKeyFingerprint(X509* certificate) {
  if (certificate == nullptr) return std::nullopt;
  const X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  if (key == nullptr) return std::nullopt;
  unsigned char* der_bytes = nullptr;
  // Given a null pointer, i2d_X509_PUBKEY allocates the DER buffer itself, and the owner below
  // must release it.
  const int length = i2d_X509_PUBKEY(key, &der_bytes);
  const ScopedOpenSslBytes der(der_bytes);
  if (length <= 0 || !der) return std::nullopt;
  KeyFingerprint fingerprint;
  SHA256(der.get(), static_cast<std::size_t>(length), fingerprint.data());
  return fingerprint;
}

std::optional<KeyFingerprint> ParseFingerprintHex(std::string_view hex) {
  KeyFingerprint fingerprint;
  // Checked before decoding, so that exactly 64 / 2 = 32 bytes reach the copy into the fixed
  // array.
  if (hex.size() != fingerprint.size() * 2) return std::nullopt;
  const std::optional<std::string> bytes = HexDecode(hex);
  if (!bytes) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), fingerprint.begin());
  return fingerprint;
}

std::string SubjectPublicKeyHex(X509* certificate) {
  if (certificate == nullptr) return {};
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(certificate);
  if (key == nullptr) return {};
  return HexEncode(std::span(ASN1_STRING_get0_data(key), static_cast<std::size_t>(ASN1_STRING_length(key))));
}

}  // namespace parlevox
