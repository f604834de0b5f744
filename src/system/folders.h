// The program's own folders. Paths end with '/' where noted.
#pragma once

#include <string>

#include "platform/system_folders.h"

namespace parlevox {

// The system folder, without a trailing separator; empty when unknown.
std::string GetFolderPath(SystemFolder folder);

// <local data>/Zelvan/Zelvan.Parlevox/, created on every call; empty when the
// local data folder is unknown.
std::string DataDirectory();

// <local data>/Zelvan/Zelvan.Harbor.2/, created when missing, else the temp
// folder; computed once per process.
std::string ApplicationDataDirectory();

// The temp folder with a trailing '/'.
std::string TempDirectory();

}  // namespace parlevox
