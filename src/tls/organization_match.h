// The organisation-name test of the TLS verifier: a server certificate belongs
// to the maker when one word of its lower-cased organisation name is the token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parlevox {

// The non-empty pieces of the text between blanks, commas, hyphens, double
// quotes and apostrophes. A full stop does not separate.
std::vector<std::string_view> SplitOrganizationWords(std::string_view text);

// True when one word of the organisation name, folded to lower case (invalid
// UTF-8 bytes as "?"), equals the token exactly. The token is lower case.
bool OrganizationHasWord(std::string_view organization, std::string_view token);

}  // namespace parlevox
