#include "base/percent_encode.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace parlevox {
namespace {

// Sorted, so that a byte is classified by binary search.
constexpr std::array<char, 21> kSpecialCharacters = {' ', '"', '#', '%', '&', '\'', '*', '+', ',', ':', ';',
                                                     '<', '>', '?', '[', ']', '^',  '`', '{', '|', '}'};
static_assert(std::is_sorted(kSpecialCharacters.begin(), kSpecialCharacters.end()));

bool NeedsEncoding(unsigned char value) {
  if (value < 32) return true;
  // Letters, digits and every byte above '}' are never special; only the rest is searched.
  if (value > '}' || (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') ||
      (value >= '0' && value <= '9')) {
    return false;
  }
  return std::binary_search(kSpecialCharacters.begin(), kSpecialCharacters.end(), static_cast<char>(value));
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  AppendPercentEscaped(text, NeedsEncoding, &result);
  return result;
}

}  // namespace parlevox
