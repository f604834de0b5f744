// Loading the values file of one key folder.
#pragma once

#include <string>
#include <vector>

#include "system/registry_value_file.h"

namespace parlevox {

// The key folder's values file and lock file.
std::string KeyValuesPath(const std::string& key_folder);
std::string KeyLockPath(const std::string& key_folder);

// The values stored in the key folder. A missing file gives no values; a
// corrupt one (unparsable, over kMaxRegistryFileSize, not a regular file)
// gives no values and logs one line per file and process. False only when
// the file exists but cannot be read.
bool LoadKeyValues(const std::string& key_folder, std::vector<RegistryValue>* values);

}  // namespace parlevox
