#include "installation/signature_trailer.h"

namespace parlevox {
namespace {

// The trailer's fields: algorithm, hash, id type, signer name length, key id
// length, three bytes of padding, then the signature length. For PKCS#7 only
// the id type and the length are set.
constexpr std::size_t kIdTypeOffset = 2;
constexpr std::size_t kLengthOffset = 8;
constexpr unsigned char kIdTypePkcs7 = 2;

}  // namespace

std::string MakeSignatureTrailer(std::uint32_t signature_size) {
  std::string trailer(12, '\0');
  trailer[kIdTypeOffset] = static_cast<char>(kIdTypePkcs7);
  for (int i = 0; i < 4; ++i) {
    trailer[kLengthOffset + i] = static_cast<char>((signature_size >> (24 - 8 * i)) & 0xFF);
  }
  trailer.append(kSignatureMagic);
  return trailer;
}

std::optional<SignatureLocation> ParseSignatureTrailer(std::string_view tail, std::uint64_t file_size) {
  if (tail.size() != kSignatureTrailerSize || file_size < kSignatureTrailerSize) return std::nullopt;
  if (tail.substr(12) != kSignatureMagic) return std::nullopt;
  for (std::size_t i = 0; i < kLengthOffset; ++i) {
    const unsigned char expected = i == kIdTypeOffset ? kIdTypePkcs7 : 0;
    if (static_cast<unsigned char>(tail[i]) != expected) return std::nullopt;
  }
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(tail[kLengthOffset + i]);
  if (length == 0 || length > kMaxSignatureSize || length > file_size - kSignatureTrailerSize) return std::nullopt;
  return SignatureLocation{file_size - kSignatureTrailerSize - length, length};
}

}  // namespace parlevox
