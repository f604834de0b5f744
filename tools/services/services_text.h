// Text helpers of zelvan-services: JSON strings, HTML text, percent-decoding,
// form bodies and random identifiers.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace parlevox::services {

// The text as a JSON string with its quotes; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// The text with &, <, >, " and ' written as character references.
std::string HtmlEscape(std::string_view text);

// %XX sequences decoded (an invalid one stays as it is); with plus_as_space a
// '+' becomes a blank, as in form bodies.
std::string PercentDecode(std::string_view text, bool plus_as_space);

// "a=1&b=2" (a form body or a query) as a map; a name given twice keeps the first value.
std::map<std::string, std::string> ParseForm(std::string_view body);

// count random bytes from the system's generator in lower-case hex; empty when it fails.
std::string RandomHex(std::size_t count);

}  // namespace parlevox::services
