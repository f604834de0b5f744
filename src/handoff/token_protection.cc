/*
 * Encrypts the token and then writes it in Base64; the way back undoes the two steps in reverse
 * order. Both directions read the entropy from the settings, so it must not change in between.
 */
#include "handoff/token_protection.h"

#include "base/base64.h"
#include "system/data_protection.h"
#include "system/settings.h"

namespace parlevox {

std::string ProtectToken(const std::string& token, std::string* error) {
  // *error stays untouched here, which tells this empty result from a failure.
  if (token.empty()) return {};
  const std::optional<std::string> blob = ProtectData(token, GetSettings().protection_entropy, error);
  return blob ? Base64Encode(*blob) : std::string();
}

std::optional<std::string> UnprotectToken(std::string_view protected_token, std::string* error) {
  const std::optional<std::string> blob = Base64Decode(protected_token);
  if (!blob) {
    *error = "token protection: the protected token is not Base64";
    return std::nullopt;
  }
  return UnprotectData(*blob, GetSettings().protection_entropy, error);
}

}  // namespace parlevox
