/*
 * Works on byte strings that may hold broken UTF-8: measuring, repairing, comparing, splitting and
 * escaping them. The UTF-8 loops rest on DecodeUtf8Sequence, whose 0 means an invalid sequence;
 * the repairing and counting loops then step over one byte, so they go on after damage and still
 * end. The two escapers copy untouched stretches in one append and write only the replaced bytes
 * singly. The functions keep no state between calls.
 */
#include "base/text.h"

#include <cstdarg>
#include <cstdio>

#include "base/hex.h"

namespace parlevox {

// Needs i below text.size(), as the lead byte is read unchecked. *code_point is written only on
// success, so after a 0 it still holds what the caller put there.
std::size_t DecodeUtf8Sequence(std::string_view text, std::size_t i, char32_t* code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes could be read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // The minimum refuses overlong forms: C0 80 would give 0, which is below 0x80. Surrogates and
  // values past U+10FFFF are no characters either.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

// The code point is not checked: a surrogate would be written as three bytes that
// DecodeUtf8Sequence refuses.
void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t code_point = 0;
    const std::size_t length = DecodeUtf8Sequence(utf8, i, &code_point);
    if (length == 0) {
      // One unit per invalid byte matches the single U+FFFD that SanitizeUtf8 puts in its place,
      // so the count is the same before and after the repair.
      ++units;
      ++i;
      continue;
    }
    // Code points from U+10000 up take a surrogate pair, so U+1F600 counts as 2.
    units += code_point >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

// The map sees only valid code points; the text in invalid goes in once for each byte that could
// not be decoded, and bypasses the map.
std::string MapUtf8(std::string_view text, std::string_view invalid, char32_t (*map)(char32_t)) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code_point = 0;
    const std::size_t length = DecodeUtf8Sequence(text, i, &code_point);
    if (length == 0) {
      result += invalid;
      ++i;
    } else {
      AppendUtf8(map(code_point), &result);
      i += length;
    }
  }
  return result;
}

std::string SanitizeUtf8(std::string_view text) {
  return MapUtf8(text, "\xEF\xBF\xBD", [](char32_t code_point) { return code_point; });
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t code_point = 0;
    const std::size_t length = DecodeUtf8Sequence(text, i, &code_point);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string AsciiToLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiToLower(c);
  return result;
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoreAsciiCase(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= suffix.size() && EqualsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view TrimWhitespace(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitAndTrim(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t end = text.find(separator);
    // Without a further separator end is npos, and substr then takes the whole rest, so the last
    // piece needs no code of its own. "a, ,b" split at ',' gives "a" and "b".
    const std::string_view piece = TrimWhitespace(text.substr(0, end));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

void AppendPercentEscaped(std::string_view bytes, bool (*needs_escape)(unsigned char), std::string* out) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!needs_escape(byte)) continue;
    // Copies the stretch since the last escape. For "a b" with the blank escaped, "a" is copied
    // here, "%20" follows, and the append after the loop adds "b".
    out->append(bytes.data() + run_start, i - run_start);
    out->push_back('%');
    AppendHexByte(byte, HexCase::kUpper, out);
    run_start = i + 1;
  }
  out->append(bytes.data() + run_start, bytes.size() - run_start);
}

namespace {

// The length of the UTF-8 sequence at text[i] when it encodes a character
// that must be shown as an escape: a C1 control (U+0080..U+009F, U+0085 the
// next line among them), the line and paragraph separators U+2028 and U+2029,
// or a bidirectional embedding, override or isolate (U+202A..U+202E,
// U+2066..U+2069), which would break or reorder a line as a reader sees it.
// 0 for anything else.
std::size_t InvisibleSequenceLength(std::string_view text, std::size_t i, char32_t* code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (byte(i) != 0xC2 && byte(i) != 0xE2) return 0;
  // On a failed decode *code_point keeps the caller's value, so the caller must set it to 0
  // beforehand for the ranges below not to match.
  const std::size_t length = DecodeUtf8Sequence(text, i, code_point);
  const char32_t c = *code_point;
  const bool invisible = (length == 2 && c <= 0x9F) || (c >= 0x2028 && c <= 0x2029) || (c >= 0x202A && c <= 0x202E) ||
                         (c >= 0x2066 && c <= 0x2069);
  return invisible ? length : 0;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      char32_t code_point = 0;
      const std::size_t length = InvisibleSequenceLength(text, i, &code_point);
      // Other non-ASCII bytes, invalid ones included, stay in the current run and are copied
      // unchanged.
      if (length == 0) continue;
      result.append(text.data() + run_start, i - run_start);
      result += StringPrintf("\\u%04x", static_cast<unsigned>(code_point));
      // The loop's own ++i steps over the last byte of the sequence.
      i += length - 1;
      run_start = i + 1;
      continue;
    }
    if (byte >= 0x20 && byte != 0x7F) continue;
    result.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (byte) {
      case '\r':
        result += "\\r";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\t':
        result += "\\t";
        break;
      default:
        result += "\\x";
        AppendHexByte(byte, HexCase::kLower, &result);
    }
  }
  result.append(text.data() + run_start, text.size() - run_start);
  return result;
}

std::string LogSafe(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return SanitizeUtf8(EscapeControlCharacters(text));
  // The limit counts input bytes, so escapes and the dots can make the result longer. With a limit
  // of 2, "a" followed by C3 A9 backs off from A9 to 1 and gives "a...".
  std::size_t cut = max_bytes;
  // Back off over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return SanitizeUtf8(EscapeControlCharacters(text.substr(0, cut))) + "...";
}

// The size test keeps the root: "//" becomes "/", not an empty path.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
  // call that writes.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  if (length > 0) {
    // vsnprintf also writes a terminating null, which needs the extra byte; the second resize cuts
    // it off. A formatting error or an empty message leaves the result empty.
    result.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(result.data(), result.size(), format, args);
    result.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  return result;
}

}  // namespace parlevox
