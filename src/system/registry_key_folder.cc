/*
 * Maps the components of a key path to nested folders below the store's root, one level at a time.
 * FindKeyFolder only looks; MakeKeyFolder looks first without a lock and, if something is missing,
 * takes the structure lock and walks the path again, creating what is not there. Both match names
 * through FindChild, so they agree on which folder a name in different case means.
 */
#include "system/registry_key_folder.h"

#include <filesystem>

#include "base/file_util.h"
#include "base/text.h"
#include "platform/file_lock.h"
#include "system/registry_key_path.h"

namespace parlevox {
namespace {

namespace fs = std::filesystem;

bool IsRealFolder(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link to a folder has the type symlink and is
  // refused. On an error the type is not directory either.
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// The child folder matching the name; the exact spelling is tried first.
std::optional<std::string> FindChild(const std::string& parent, const std::string& name) {
  const std::string exact = parent + "/" + name;
  // Saves the scan in the usual case, and settles the choice when two folders differ only in case.
  if (IsRealFolder(exact)) return exact;
  std::error_code error;
  fs::directory_iterator entries(parent, error);
  if (error) return std::nullopt;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return std::nullopt;
    const std::string entry_name = entries->path().filename().string();
    if (entry_name.size() != name.size() || !EqualsIgnoreAsciiCase(entry_name, name)) continue;
    if (!IsValidKeyComponent(entry_name)) continue;
    std::error_code type_error;
    // A file or link with a matching name is passed over and the scan goes on.
    if (entries->symlink_status(type_error).type() == fs::file_type::directory) return entries->path().string();
  }
  return std::nullopt;
}

// Creates one folder with exactly this mode; true when it is a real folder afterwards.
bool MakeFolder(const std::string& path, unsigned mode) {
  std::error_code error;
  if (fs::create_directory(path, error)) {
    // The umask may have removed bits at creation, so the mode is set explicitly. A folder that
    // already existed skips this and keeps its mode.
    fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace, error);
    if (error) return false;
  }
  // create_directory also returns false when something is already there; this accepts a folder and
  // refuses a file or link.
  return IsRealFolder(path);
}

}  // namespace

std::optional<std::string> FindKeyFolder(const std::string& root, const std::vector<std::string>& components) {
  std::error_code error;
  // is_directory follows links, so the root itself may be one, unlike the components below it.
  if (root.empty() || !fs::is_directory(root, error)) return std::nullopt;
  std::string folder = root;
  for (const std::string& component : components) {
    std::optional<std::string> child = FindChild(folder, component);
    if (!child) return std::nullopt;
    folder = std::move(*child);
  }
  return folder;
}

bool MakeRootFolder(const std::string& root, unsigned mode) {
  // A relative root would depend on the current directory of the process.
  return !root.empty() && root.front() == '/' && CreateDirectories(root, mode);
}

std::optional<std::string> MakeKeyFolder(const std::string& root, const std::vector<std::string>& components,
                                         unsigned folder_mode, bool* busy) {
  *busy = false;
  if (std::optional<std::string> existing = FindKeyFolder(root, components)) return existing;
  // The lock file lies inside the root, so the root must exist before the lock can be taken.
  if (!MakeRootFolder(root, folder_mode)) return std::nullopt;
  FileLock structure;
  const LockResult locked = structure.Acquire(KeyStructureLockPath(root), kRegistryLockFileMode, kRegistryLockTimeout);
  *busy = locked == LockResult::kBusy;
  if (locked != LockResult::kAcquired) return std::nullopt;
  std::string folder = root;
  for (const std::string& component : components) {
    // Looked up again under the lock, because another writer may have made "software" since the
    // first look; it is then used instead of a second folder "Software".
    std::optional<std::string> child = FindChild(folder, component);
    if (!child) {
      child = folder + "/" + component;
      // Folders made for earlier components stay in place when a later one fails.
      if (!MakeFolder(*child, folder_mode)) return std::nullopt;
    }
    folder = std::move(*child);
  }
  return folder;
}

std::string KeyStructureLockPath(const std::string& root) {
  // IsValidKeyComponent refuses names with this prefix, so no key folder can take the lock file's
  // name.
  return root + "/" + std::string(kRegistryReservedPrefix) + "keys.lock";
}

}  // namespace parlevox
