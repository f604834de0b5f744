// The access token as it travels to the installed application: protected for
// the current user with the deployment's entropy ([protection] entropy) and
// written in standard Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlevox {

// The protected token; empty with no error for an empty token. On failure
// empty, with *error set to a one-line reason that holds neither the token nor
// the entropy.
std::string ProtectToken(const std::string& token, std::string* error);

// The application's side: the clear token of a ProtectToken text, or nullopt
// with *error when the text is not canonical Base64 or the blob does not open
// (another user, another entropy, a changed bit).
std::optional<std::string> UnprotectToken(std::string_view protected_token, std::string* error);

}  // namespace parlevox
