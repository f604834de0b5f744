/*
 * Computes MD5 digests and shortens them to text, five bits per character, starting from the
 * lowest bit of the first byte.
 */
#include "telemetry/tracker_hash.h"

#include <openssl/evp.h>

namespace parlevox {

Md5Digest ComputeMd5(std::string_view bytes) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    // A failed digest becomes all zeros; callers get no other sign.
    digest.fill(0);
  }
  return digest;
}

std::string ShortHash(const Md5Digest& digest) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuv";
  constexpr int kCharacters = 26;  // 130 bits: the top two count as 0
  std::string hash;
  hash.reserve(kCharacters);
  for (int k = 0; k < kCharacters; ++k) {
    const std::size_t bit = 5 * static_cast<std::size_t>(k);
    const std::size_t byte = bit / 8;
    unsigned value = digest[byte] >> (bit % 8);
    // For k = 1, byte 0 gives its top three bits and byte 1 its lowest two. At k = 25 no next byte
    // exists.
    if (byte + 1 < digest.size()) value |= static_cast<unsigned>(digest[byte + 1]) << (8 - bit % 8);
    hash += kAlphabet[value & 0x1F];
  }
  return hash;
}

}  // namespace parlevox
