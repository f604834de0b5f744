/*
 * Hashes a certificate's public key and converts between raw bytes and hex text.
 * ComputeKeyFingerprint takes SHA-256 over the DER form of the whole public key structure,
 * algorithm identifier included, so certificates issued for the same key give the same value.
 * SubjectPublicKeyHex prints only the key bits without the algorithm, so its text is not what the
 * fingerprint is computed from. Unusable input gives nullopt or an empty string.
 */
#include "network/key_fingerprint.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "base/scoped_resource.h"
#include "base/text.h"

namespace parlevox {
namespace {

void FreeDer(unsigned char* der) { OPENSSL_free(der); }

}  // namespace

std::optional<KeyFingerprint> ComputeKeyFingerprint(X509* certificate) {
  if (certificate == nullptr) return std::nullopt;
  const X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  if (key == nullptr) return std::nullopt;
  unsigned char* der_bytes = nullptr;
  const int length = i2d_X509_PUBKEY(key, &der_bytes);
  // With a null pointer passed in, OpenSSL allocates the buffer; it gets its owner before the
  // length is checked, so every return frees it.
  const ScopedPointer<unsigned char, FreeDer> der(der_bytes);
  if (length <= 0 || !der) return std::nullopt;
  KeyFingerprint fingerprint;
  SHA256(der.get(), static_cast<std::size_t>(length), fingerprint.data());
  return fingerprint;
}

std::optional<KeyFingerprint> ParseFingerprintHex(std::string_view hex) {
  KeyFingerprint fingerprint;
  if (hex.size() != fingerprint.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < fingerprint.size(); ++i) {
    const int high = HexDigitValue(hex[2 * i]);
    const int low = HexDigitValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "af" gives 10 * 16 + 15 = 175.
    fingerprint[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return fingerprint;
}

namespace {

std::string BytesToHex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: the byte 0xAF becomes "af", as ParseFingerprintHex reads it.
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

std::string FingerprintToHex(const KeyFingerprint& fingerprint) {
  return BytesToHex(fingerprint.data(), fingerprint.size());
}

std::string SubjectPublicKeyHex(X509* certificate) {
  if (certificate == nullptr) return {};
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(certificate);
  if (key == nullptr) return {};
  return BytesToHex(ASN1_STRING_get0_data(key), static_cast<std::size_t>(ASN1_STRING_length(key)));
}

}  // namespace parlevox
