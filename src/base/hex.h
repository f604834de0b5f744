// Bytes as hex digits and back: digests, key fingerprints, percent escapes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parlevox {

enum class HexCase { kLower, kUpper };

// The value of one hex digit (either case), or -1.
int HexDigitValue(char digit);

// Appends the two hex digits of one byte, the high one first.
void AppendHexByte(unsigned char byte, HexCase letters, std::string* out);

// Two hex digits per byte.
std::string HexEncode(std::span<const unsigned char> bytes, HexCase letters = HexCase::kLower);
std::string HexEncode(std::string_view bytes, HexCase letters = HexCase::kLower);

// The bytes of a text of hex digit pairs (either case); nullopt for an odd
// length or any other character. An empty text gives no bytes.
std::optional<std::string> HexDecode(std::string_view hex);

}  // namespace parlevox
