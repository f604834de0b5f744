// Loading the values file of one key folder.
#pragma once

#include <string>
#include <vector>

#include "system/registry_value_file.h"

namespace parlevox {

// The key folder's values file and lock file.
std::string KeyValuesPath(const std::string& key_folder);
std::string KeyLockPath(const std::string& key_folder);

enum class KeyValuesLoad { kOk, kCorrupt, kFailed };

// The values stored in the key folder. A missing file gives kOk and no
// values. A corrupt one (unparsable, over kMaxRegistryFileSize, not a regular
// file) gives kCorrupt and no values, and logs one line per file and process.
// kFailed when the file exists but cannot be read.
KeyValuesLoad LoggingLoadKeyValues(const std::string& key_folder, std::vector<RegistryValue>* values);

// Moves a corrupt values file aside, so that the change about to replace it
// loses nothing: ".zelvan-values.corrupt" beside it (then "-2", "-3"... while
// such a file exists). Logs one line naming both files. Returns the new path,
// or empty when the move failed (then the file must not be replaced).
std::string LoggingKeepCorruptValuesFile(const std::string& key_folder);

}  // namespace parlevox
