#include "network/key_fingerprint.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "system/scoped_resource.h"

namespace parlevox {
namespace {

void FreeDer(unsigned char* der) { OPENSSL_free(der); }

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<X509_fingerprint> ComputeKeyFingerprint(X509* certificate) {
  if (certificate == nullptr) return std::nullopt;
  const X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  if (key == nullptr) return std::nullopt;
  unsigned char* der_bytes = nullptr;
  const int length = i2d_X509_PUBKEY(key, &der_bytes);
  const ScopedPointer<unsigned char, FreeDer> der(der_bytes);
  if (length <= 0 || !der) return std::nullopt;
  X509_fingerprint fingerprint;
  SHA256(der.get(), static_cast<std::size_t>(length), fingerprint.data());
  return fingerprint;
}

std::optional<X509_fingerprint> ParseFingerprintHex(std::string_view hex) {
  X509_fingerprint fingerprint;
  if (hex.size() != fingerprint.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < fingerprint.size(); ++i) {
    const int high = HexDigitValue(hex[2 * i]);
    const int low = HexDigitValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    fingerprint[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return fingerprint;
}

std::string FingerprintToHex(const X509_fingerprint& fingerprint) {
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
