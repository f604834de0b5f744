/*
 * Reads and changes registry keys kept as folders, by splitting the key path, finding or making
 * the folder and working on the values file inside it. Value changes go through ChangeKey, which
 * holds the key's lock while it loads the file, edits the list through a callback and replaces the
 * file. DeleteKey takes the structure lock instead and renames the folder away, so a key can
 * vanish under a writer holding its key lock; ChangeKey checks for this and starts over. Methods
 * that take a key turn standard exceptions into a status, false or an empty path.
 */
#include "system/registry_store.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "base/file_util.h"
#include "base/logging.h"
#include "base/text.h"
#include "platform/file_lock.h"
#include "platform/system_info.h"
#include "system/folders.h"
#include "system/registry_key_folder.h"
#include "system/registry_key_path.h"
#include "system/registry_key_values.h"

namespace parlevox {
namespace {

namespace fs = std::filesystem;

// A change of the values; sets *changed when the file must be rewritten.
using ValuesChange = std::function<RegistryStatus(std::vector<RegistryValue>*, bool* changed)>;

// A key deleted or re-created by another process between finding its folder
// and locking it makes a change start over; this bounds how often.
constexpr int kChangeAttempts = 8;

bool FolderExists(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

RegistryStatus KeyFolderFailure(bool create_key, bool busy, const std::string& root) {
  if (!create_key) return RegistryStatus::kNotFound;
  if (!busy) return RegistryStatus::kFailed;
  LogLine("RegistryStore: another process held the lock too long; change not made [%s]",
          KeyStructureLockPath(root).c_str());
  return RegistryStatus::kBusy;
}

// Takes a lock of the store, waiting at most kRegistryLockTimeout.
RegistryStatus LockStoreFile(FileLock* lock, const std::string& path) {
  switch (lock->Acquire(path, kRegistryLockFileMode, kRegistryLockTimeout)) {
    case LockResult::kAcquired:
      return RegistryStatus::kOk;
    case LockResult::kBusy:
      LogLine("RegistryStore: another process held the lock too long; change not made [%s]", path.c_str());
      return RegistryStatus::kBusy;
    case LockResult::kFailed:
      break;
  }
  return RegistryStatus::kFailed;
}

// Runs one load, edit and replace cycle under the key's lock. The lock file lives inside the key
// folder, so the folder has to be found before the lock can be taken and may be gone by the time
// it is held; each round therefore checks again and restarts from the lookup. With create_key a
// vanished folder is made anew, without it the next lookup ends in kNotFound.
RegistryStatus ChangeKey(const std::string& root, const std::vector<std::string>& components, bool create_key,
                         unsigned folder_mode, unsigned file_mode, const ValuesChange& change) {
  for (int attempt = 0; attempt < kChangeAttempts; ++attempt) {
    bool busy = false;
    const std::optional<std::string> folder =
        create_key ? MakeKeyFolder(root, components, folder_mode, &busy) : FindKeyFolder(root, components);
    if (!folder) return KeyFolderFailure(create_key, busy, root);
    FileLock lock;
    const RegistryStatus locked = LockStoreFile(&lock, KeyLockPath(*folder));
    if (locked == RegistryStatus::kBusy) return locked;
    // Taking the lock can also fail because the folder has gone and its lock file has no place to
    // be. With the folder still there the failure is final.
    if (locked != RegistryStatus::kOk || !FolderExists(*folder)) {
      if (FolderExists(*folder)) return RegistryStatus::kFailed;
      continue;  // deleted meanwhile
    }
    std::vector<RegistryValue> values;
    switch (LoggingLoadKeyValues(*folder, &values)) {
      case KeyValuesLoad::kOk:
        break;
      case KeyValuesLoad::kCorrupt:
        // The list is empty after a corrupt load, so the change starts from nothing. The old file
        // must be out of the way first, or the write below would destroy what might still be
        // recovered from it.
        if (LoggingKeepCorruptValuesFile(*folder).empty()) return RegistryStatus::kFailed;
        break;
      case KeyValuesLoad::kFailed:
        return RegistryStatus::kFailed;
    }
    bool changed = false;
    const RegistryStatus status = change(&values, &changed);
    // Nothing is written when the callback leaves changed unset; if a corrupt file was just moved
    // aside, the key then has no values file and reads as empty.
    if (!changed) return status;
    const std::string text = SerializeRegistryValues(values);
    // Measured after escaping, which can triple the size: 400,000 zero bytes pass the check in
    // WriteValue but become 1,200,000 characters of %00, over the limit of 1,048,576. Writing them
    // would produce a file that the loader rejects as corrupt.
    if (text.size() > kMaxRegistryFileSize) return RegistryStatus::kTooLarge;
    if (WriteFileAtomically(KeyValuesPath(*folder), text, file_mode)) return status;
    // A failed write with the folder still present is final; with the folder gone, the key was
    // removed meanwhile and the loop tries again.
    if (FolderExists(*folder)) return RegistryStatus::kFailed;
  }
  return RegistryStatus::kFailed;
}

// A name for moving a deleted key out of the way before removing its files.
std::string DeletedKeyName(const std::string& root) {
  // The process id and salt separate processes, the counter separates deletions within one
  // process. The first two names made by process 4711 with salt 99 end in deleted-4711-99-0 and
  // deleted-4711-99-1.
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();  // a crash's leftover of a reused pid never clashes
  return root + "/" + std::string(kRegistryReservedPrefix) + "deleted-" + std::to_string(CurrentProcessId()) + "-" +
         std::to_string(salt) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

RegistryStore::RegistryStore(std::string root_folder, bool machine_wide)
    : root_(std::move(root_folder)), machine_wide_(machine_wide) {}

RegistryStore RegistryStore::ForRoot(RegistryRoot root) {
  return RegistryStore(RootFolder(root), root == RegistryRoot::kLocalMachine);
}

std::string RegistryStore::RootFolder(RegistryRoot root) {
  if (root == RegistryRoot::kLocalMachine) {
    const char* moved = std::getenv("ZELVAN_HKLM_DIR");
    return StripTrailingSlashes((moved != nullptr && moved[0] == '/') ? moved : "/var/lib/zelvan-registry");
  }
  const std::string roaming = GetFolderPath(SystemFolder::kRoamingAppData);
  // An unknown folder stays empty; adding the suffix to it would give /zelvan-registry at the top
  // of the file system.
  return roaming.empty() ? roaming : roaming + "/zelvan-registry";
}

bool RegistryStore::MayChange() const { return !machine_wide_ || IsPrivileged(); }

RegistryStatus RegistryStore::ReadValue(std::string_view key, std::string_view name, RegistryValue* value) const {
  try {
    std::vector<RegistryValue> values;
    const RegistryStatus status = ListValues(key, &values);
    if (status != RegistryStatus::kOk) return status;
    const std::size_t index = FindRegistryValue(values, name);
    if (index == values.size()) return RegistryStatus::kNotFound;
    *value = std::move(values[index]);
    return RegistryStatus::kOk;
  } catch (const std::exception&) {
    return RegistryStatus::kFailed;
  }
}

// The output list is left as it was for a bad path or a missing key, and is emptied when the
// values file is corrupt or unreadable, so check the status before using it.
RegistryStatus RegistryStore::ListValues(std::string_view key, std::vector<RegistryValue>* values) const {
  try {
    const std::optional<std::vector<std::string>> components = SplitKeyPath(key);
    if (!components) return RegistryStatus::kInvalidArgument;
    const std::optional<std::string> folder = FindKeyFolder(root_, *components);
    if (!folder) return RegistryStatus::kNotFound;
    switch (LoggingLoadKeyValues(*folder, values)) {
      case KeyValuesLoad::kOk:
        return RegistryStatus::kOk;
      case KeyValuesLoad::kCorrupt:
        return RegistryStatus::kCorrupt;
      case KeyValuesLoad::kFailed:
        break;
    }
    return RegistryStatus::kFailed;
  } catch (const std::exception&) {
    return RegistryStatus::kFailed;
  }
}

bool RegistryStore::KeyExists(std::string_view key) const {
  try {
    const std::optional<std::vector<std::string>> components = SplitKeyPath(key);
    return components && FindKeyFolder(root_, *components).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

std::string RegistryStore::ValuesFilePath(std::string_view key) const {
  try {
    const std::optional<std::vector<std::string>> components = SplitKeyPath(key);
    if (!components) return {};
    const std::optional<std::string> folder = FindKeyFolder(root_, *components);
    return folder ? KeyValuesPath(*folder) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

RegistryStatus RegistryStore::CreateKey(std::string_view key) {
  try {
    const std::optional<std::vector<std::string>> components = SplitKeyPath(key);
    if (!components) return RegistryStatus::kInvalidArgument;
    if (!MayChange()) return RegistryStatus::kAccessDenied;
    bool busy = false;
    return MakeKeyFolder(root_, *components, folder_mode(), &busy) ? RegistryStatus::kOk
                                                                   : KeyFolderFailure(true, busy, root_);
  } catch (const std::exception&) {
    return RegistryStatus::kFailed;
  }
}

RegistryStatus RegistryStore::WriteValue(std::string_view key, std::string_view name, RegistryValueType type,
                                         std::string_view data) {
  try {
    const std::optional<std::vector<std::string>> components = SplitKeyPath(key);
    if (!components || !IsValidValueName(name)) return RegistryStatus::kInvalidArgument;
    // Checked here because the parser rejects a REG_DWORD of another size, and one such record
    // would make the key's whole file count as corrupt.
    if (type == RegistryValueType::kDword && data.size() != 4) return RegistryStatus::kInvalidArgument;
    // An early refusal, before any folder is created or lock taken; the exact limit is applied to
    // the escaped text in ChangeKey.
    if (data.size() > kMaxRegistryFileSize) return RegistryStatus::kTooLarge;
    if (!MayChange()) return RegistryStatus::kAccessDenied;
    return ChangeKey(root_, *components, true, folder_mode(), file_mode(),
                     [&](std::vector<RegistryValue>* values, bool* changed) {
                       const std::size_t index = FindRegistryValue(*values, name);
                       if (index == values->size()) {
                         values->push_back(RegistryValue{std::string(name), type, std::string(data)});
                       } else {
                         (*values)[index].type = type;
                         (*values)[index].data.assign(data);
                       }
                       *changed = true;
                       return RegistryStatus::kOk;
                     });
  } catch (const std::exception&) {
    return RegistryStatus::kFailed;
  }
}

RegistryStatus RegistryStore::DeleteValue(std::string_view key, std::string_view name, bool create_missing_key) {
  try {
    const std::optional<std::vector<std::string>> components = SplitKeyPath(key);
    if (!components || !IsValidValueName(name)) return RegistryStatus::kInvalidArgument;
    if (!MayChange()) return RegistryStatus::kAccessDenied;
    return ChangeKey(root_, *components, create_missing_key, folder_mode(), file_mode(),
                     [&](std::vector<RegistryValue>* values, bool* changed) {
                       const std::size_t index = FindRegistryValue(*values, name);
                       // The changed flag stays unset, so the file is not rewritten. With
                       // create_missing_key a newly made folder remains although the result is
                       // kNotFound.
                       if (index == values->size()) return RegistryStatus::kNotFound;
                       values->erase(values->begin() + static_cast<std::ptrdiff_t>(index));
                       *changed = true;
                       return RegistryStatus::kOk;
                     });
  } catch (const std::exception&) {
    return RegistryStatus::kFailed;
  }
}

// Works in two steps: a rename under the structure lock takes the key and its subkeys out of reach
// at once, then the files are removed without the lock, so a large tree does not hold up other
// writers.
RegistryStatus RegistryStore::DeleteKey(std::string_view key) {
  try {
    const std::optional<std::vector<std::string>> components = SplitKeyPath(key);
    if (!components) return RegistryStatus::kInvalidArgument;
    if (!MayChange()) return RegistryStatus::kAccessDenied;
    if (!FindKeyFolder(root_, *components)) return RegistryStatus::kNotFound;
    std::string removed;
    {
      // Under the structure lock no writer creates folders while the key moves away.
      FileLock structure;
      if (const RegistryStatus locked = LockStoreFile(&structure, KeyStructureLockPath(root_));
          locked != RegistryStatus::kOk) {
        return locked;
      }
      // Looked up again because another process may have removed the key while this one waited for
      // the lock.
      const std::optional<std::string> folder = FindKeyFolder(root_, *components);
      if (!folder) return RegistryStatus::kNotFound;
      removed = DeletedKeyName(root_);
      std::error_code error;
      fs::rename(*folder, removed, error);
      if (error) return RegistryStatus::kFailed;
    }
    std::error_code error;
    fs::remove_all(removed, error);  // the key is gone already; leftovers are ignored by readers
    return RegistryStatus::kOk;
  } catch (const std::exception&) {
    return RegistryStatus::kFailed;
  }
}

}  // namespace parlevox
