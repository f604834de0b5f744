/*
 * Converts between bytes and hex text in both directions: both encoders build their text through
 * AppendHexByte, and the decoder reads each digit through HexDigitValue, whose -1 marks a bad one.
 */
#include "base/hex.h"

namespace parlevox {

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

void AppendHexByte(unsigned char byte, HexCase letters, std::string* out) {
  const char* digits = letters == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  const char pair[2] = {digits[byte >> 4], digits[byte & 0x0F]};
  out->append(pair, 2);
}

std::string HexEncode(std::span<const unsigned char> bytes, HexCase letters) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) AppendHexByte(byte, letters, &hex);
  return hex;
}

std::string HexEncode(std::string_view bytes, HexCase letters) {
  return HexEncode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), letters);
}

std::optional<std::string> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigitValue(hex[i]);
    const int low = HexDigitValue(hex[i + 1]);
    // One bad digit drops the bytes decoded so far, so a caller never gets a partial result.
    if (high < 0 || low < 0) return std::nullopt;
    // Both digits are 0..15 here, so the sum fits one byte: "2F" gives 2 * 16 + 15 = 47.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

}  // namespace parlevox
