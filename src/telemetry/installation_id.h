// The per-user identities kept in "Zelvan/ui" and "Zelvan/ui_zh2" under the
// roaming data folder. Each call reads the files again; nothing is cached.
// None of these throws or logs: every file-system problem ends in a fallback.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// An identity file holds exactly this many bytes: a GUID in registry format.
inline constexpr std::size_t kIdentityFileSize = 38;

// The text without "{", "}" and "-" when exactly 32 characters remain (case
// and other characters kept); otherwise empty.
std::string NormalizeGuid(std::string_view text);

// The installation identity from "ui" (never written here): 32 characters,
// empty for a malformed 38-byte file, 32 'F' when the file is missing or has
// another size.
std::string GetInstallationId();

// The product-family identity from "ui_zh2". A missing file or one of another
// size is replaced by a new one (mode 0600, written atomically) holding a new
// GUID; the "Zelvan" folder is not created. 32 'E' when that fails; empty for a
// malformed 38-byte file, which is left as it is.
std::string GetHarborInstallationId();

// 32 characters from "ui" when it holds a GUID, else a fresh, unstored
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GetReportInstallationId();

// A new random GUID, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string NewGuidText();

}  // namespace parlevox
