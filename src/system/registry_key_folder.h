// The folders behind registry keys: one folder per key-path component below
// the store's root, found without regard to ASCII case and created with the
// case of the first writer. Symbolic links inside the root are never followed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace parlevox {

// Folder of an existing key (components already checked by SplitKeyPath);
// nullopt when any component is missing or not a real folder. Does not log.
std::optional<std::string> FindKeyFolder(const std::string& root, const std::vector<std::string>& components);

// Creates the root folder and its missing parents with the given mode; true
// when it is a folder afterwards. Existing folders keep their mode.
bool MakeRootFolder(const std::string& root, unsigned mode);

// Folder of the key, creating missing components (mode given) under the
// root's exclusive key-structure lock, so that two writers never create the
// same key twice in different case. nullopt on failure. Does not log.
std::optional<std::string> MakeKeyFolder(const std::string& root, const std::vector<std::string>& components,
                                         unsigned folder_mode, unsigned file_mode);

// Path of the root's key-structure lock file.
std::string KeyStructureLockPath(const std::string& root);

}  // namespace parlevox
