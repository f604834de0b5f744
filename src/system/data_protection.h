// The user's data protection, the counterpart of Windows' CryptProtectData:
// AES-256-GCM under the user's protection key (system/protection_key.h), with
// the caller's entropy bound as associated data, so that a blob opens only for
// the same user with the same entropy and fails when any bit of it changed.
//
// A blob: the version byte 1, a 12-byte random nonce, the ciphertext (as long
// as the data), the 16-byte tag.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parlevox {

inline constexpr unsigned char kDataProtectionVersion = 1;
// Larger data is refused.
inline constexpr std::size_t kMaxProtectedDataSize = 16u * 1024u * 1024u;

// The sealed blob, or nullopt with a one-line *error (never the data, the
// entropy or the key). Makes the key file when there is none.
std::optional<std::string> ProtectData(std::string_view data, std::string_view entropy, std::string* error);

// The data of a blob made by ProtectData with the same entropy, or nullopt with
// a one-line *error: unknown version, changed blob, other entropy or key, no
// usable key file (which is never made here).
std::optional<std::string> UnprotectData(std::string_view blob, std::string_view entropy, std::string* error);

}  // namespace parlevox
