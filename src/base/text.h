// Text helpers for the program's UTF-8 strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parlevox {

// Decodes the valid UTF-8 sequence at text[i] into *code_point; returns its
// length, 0 when invalid (truncated, overlong, surrogate or beyond U+10FFFF).
std::size_t DecodeUtf8Sequence(std::string_view text, std::size_t i, char32_t* code_point);
// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t code_point, std::string* out);

// The text with every code point passed through map and every invalid byte
// replaced by the given text.
std::string MapUtf8(std::string_view text, std::string_view invalid, char32_t (*map)(char32_t));

// Number of UTF-16 code units the text would take; an invalid byte counts as one unit.
std::size_t Utf16Length(std::string_view utf8);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

// True when the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// ASCII-only case folding, for option names, key paths and hex digits.
inline char AsciiToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string AsciiToLower(std::string_view text);
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreAsciiCase(std::string_view text, std::string_view suffix);

// Blanks, tabs, CR and LF removed from both ends.
std::string_view TrimWhitespace(std::string_view text);

// Splits at the separator and trims each piece; empty pieces are dropped.
std::vector<std::string> SplitAndTrim(std::string_view text, char separator);

// Appends the bytes with every byte for which needs_escape is true written as
// %XX (upper-case hex); plain runs are copied whole.
void AppendPercentEscaped(std::string_view bytes, bool (*needs_escape)(unsigned char), std::string* out);

// The text with control characters (below 0x20, and 0x7F) written visibly:
// \r, \n, \t, other ones as \xNN. So are the characters that end or reorder
// a line as a reader sees it: C1 controls (U+0085 among them), U+2028, U+2029
// and the bidirectional embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069), as \uNNNN. Everything else is kept.
std::string EscapeControlCharacters(std::string_view text);

// A value from outside, bounded for a log line or a message: at most max_bytes
// of it (cut on a UTF-8 boundary, then "..."), control characters visible,
// invalid UTF-8 as U+FFFD.
std::string LogSafe(std::string_view text, std::size_t max_bytes = 512);

// The path without trailing '/' (a lone "/" stays).
std::string StripTrailingSlashes(std::string path);

// printf into a std::string; an empty result when formatting fails.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace parlevox
