// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlevox {

std::string Base64Encode(std::string_view bytes);

// The bytes of a canonical Base64 text: a length that is a multiple of four,
// padding only at the end and unused bits zero, so that every byte string has
// exactly one accepted text. nullopt for anything else (blanks and line breaks
// included).
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace parlevox
