/*
 * Converts between bytes and Base64 text in 24-bit groups: three bytes on one side, four 6-bit
 * values on the other. Both directions share one alphabet, because the decode table is built from
 * it at compile time. Encoding fills up a short last group with '='; decoding counts that padding
 * first and gives up at the first bad character, returning no partial bytes.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace parlevox {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) value = kInvalid;
  // Stops at 64, so the string's closing NUL stays invalid.
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr std::array<std::int8_t, 256> kDecodeTable = MakeDecodeTable();

// The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
int SextetValue(char c) { return kDecodeTable[static_cast<unsigned char>(c)]; }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero: "M" (0x4D) gives 0x4D0000, values 19 and 16, hence "TQ==";
    // "Ma" gives "TWE=".
    const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the counted padding is skipped; any other '=' reaches the table and is refused. "TQ=="
    // has two sextets and group 0x4D0000, which yields the single byte 0x4D.
    const std::size_t sextets = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int value = k < sextets ? SextetValue(text[i + k]) : 0;
      if (value == kInvalid) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    bytes += static_cast<char>(group >> 16);
    if (sextets > 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (sextets > 3) bytes += static_cast<char>(group & 0xFF);
    // The bits the padding leaves over must be zero, or two texts would give the same bytes.
    if ((sextets == 2 && (group & 0xFFFF) != 0) || (sextets == 3 && (group & 0xFF) != 0)) return std::nullopt;
  }
  return bytes;
}

}  // namespace parlevox
