// Where the operating system keeps the user's folders.
#pragma once

#include <string>

namespace parlevox {

enum class SystemFolder {
  kLocalAppData,    // per-user data (logs, dumps, events)
  kRoamingAppData,  // per-user configuration (identities, registry store)
  kProgramData,     // per-user download cache, private to the user
  kTemp,
};

// The folder without a trailing separator; empty when it cannot be determined.
std::string GetSystemFolder(SystemFolder folder);

// The user's home folder; empty when unknown.
std::string HomeFolder();

// Full path of the running executable; empty on failure.
std::string GetModulePath();

}  // namespace parlevox
