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

// ASCII-only case folding, for option names, key paths and hex digits.
std::string AsciiToLower(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreAsciiCase(std::string_view text, std::string_view suffix);

// Blanks, tabs, CR and LF removed from both ends.
std::string_view TrimWhitespace(std::string_view text);

// Splits at the separator and trims each piece; empty pieces are dropped.
std::vector<std::string> SplitAndTrim(std::string_view text, char separator);

// printf into a std::string; an empty result when formatting fails.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace parlevox
