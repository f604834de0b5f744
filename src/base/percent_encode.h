// The percent encoding of the click-counting redirect, the tracker request
// and the sign-in fields.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// Replaces bytes below 32 and the 21 URL-special ASCII characters
// (blank " # % & ' * + , : ; < > ? [ ] ^ ` { | }) by %XX with upper-case hex;
// every other byte, including all non-ASCII ones, is copied unchanged.
std::string PercentEncode(std::string_view text);

}  // namespace parlevox
