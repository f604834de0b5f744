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
    fingerprint[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return fingerprint;
}

std::string FingerprintToHex(const KeyFingerprint& fingerprint) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(fingerprint.size() * 2);
  for (const unsigned char byte : fingerprint) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace parlevox
