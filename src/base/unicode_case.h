// Unicode lower-case mapping of UTF-8 text, for comparing names taken from
// certificates regardless of how their issuer capitalised them.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// Lower case of one code point (simple one-to-one mapping) for Latin letters
// (fullwidth forms included), Greek, Cyrillic and Armenian; other code points
// are returned unchanged.
// U+0130 (capital I with dot) becomes "i"; the dotless i (U+0131) stays as it is.
char32_t ToLowerCodePoint(char32_t code_point);

// The UTF-8 text with every code point mapped by ToLowerCodePoint. Every byte
// that does not belong to a valid UTF-8 sequence becomes "?". Never fails.
std::string FoldToLowerUtf8(std::string_view text);

}  // namespace parlevox
