// Command lines as the log shows them, with the sign-in token never in them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parlevox {

// The argument list as one text for the log, with the token masked: arguments
// joined by blanks, one holding a blank or a double quote, and each of the
// user_texts (positions in arguments), written in double quotes as the Windows
// argument splitter reads it back (a trailing backslash doubled). The masking
// works on the vector, so no argument's content can move it:
// - the first non-empty value after a settoken option in any spelling
//   ("-settoken", "/SETTOKEN", "--settoken") is shown as "XXX"; when none
//   follows, the empty values it got are shown as "";
// - inside any argument, the text after a settoken spelling and a '=', ':' or
//   blank ("-SetToken=S", "-settoken S" as one argument) is shown as XXX.
std::string MaskTokenForLog(const std::vector<std::string>& arguments, std::span<const std::size_t> user_texts = {});

}  // namespace parlevox
