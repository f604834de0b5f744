// The percent encoding of the maker's request paths: the click redirect's
// links and the tracker's request.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// True for bytes below 32 and the 21 URL-special ASCII characters
// (blank " # % & ' * + , : ; < > ? [ ] ^ ` { | }).
bool IsUrlSpecialByte(unsigned char value);

// Replaces every byte for which IsUrlSpecialByte holds by %XX with upper-case
// hex; every other byte, including all non-ASCII ones, is copied unchanged.
std::string PercentEncode(std::string_view text);

}  // namespace parlevox
