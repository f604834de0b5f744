// Keeps the sign-in token out of every logged command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parlevox {

// Replaces the text between the double quotes that follow a settoken option
// ("-settoken \"", "/SETTOKEN \"", any case) by XXX, for every occurrence.
// A token with no closing quote, or an empty one, is left as it is.
std::string MaskTokenForLog(std::string_view command_line);

// Whether the argument names the settoken option in a spelling the parser accepts.
bool IsSetTokenOption(std::string_view argument);

// The argument list as one text for the log: arguments joined by blanks, one
// holding a blank or a double quote written in double quotes, and the value
// that follows a settoken option always in double quotes. Not yet masked.
std::string RenderCommandLine(const std::vector<std::string>& arguments);

}  // namespace parlevox
