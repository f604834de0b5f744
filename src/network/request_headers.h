// Request header lines as libcurl takes them, checked so that no name or value
// can add a line of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlevox {

// An HTTP token: one or more of the visible ASCII characters other than separators.
bool IsHeaderName(std::string_view name);
// No CR, LF or NUL.
bool IsHeaderValue(std::string_view value);

// "Name: value", or "Name;" for an empty value (libcurl's way to send an empty
// header); nullopt when the name or value is refused.
std::optional<std::string> RequestHeaderLine(std::string_view name, std::string_view value);

}  // namespace parlevox
