// The folders behind registry keys: one folder per key-path component below
// the store's root, found without regard to ASCII case and created with the
// case of the first writer. Symbolic links inside the root are never followed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace parlevox {

// Folder of an existing key (components already checked by SplitKeyPath);
// nullopt when any component is missing or not a real folder.
std::optional<std::string> FindKeyFolder(const std::string& root, const std::vector<std::string>& components);

// Creates the root folder and its missing parents with the given mode; true
// when it is a folder afterwards. Existing folders keep their mode.
bool MakeRootFolder(const std::string& root, unsigned mode);

// Lock files are for the store's writers alone (anyone who may open one can
// hold its lock and stall them), and no writer waits for one without end.
inline constexpr unsigned kRegistryLockFileMode = 0600;
inline constexpr std::chrono::seconds kRegistryLockTimeout{5};

// Folder of the key, creating missing components (mode given) under the
// root's exclusive key-structure lock, so that two writers never create the
// same key twice in different case. nullopt on failure, with *busy set when
// another process held the structure lock for kRegistryLockTimeout.
std::optional<std::string> MakeKeyFolder(const std::string& root, const std::vector<std::string>& components,
                                         unsigned folder_mode, bool* busy);

// Path of the root's key-structure lock file.
std::string KeyStructureLockPath(const std::string& root);

}  // namespace parlevox
