// The file-backed registry store: per root a folder, per key a folder, the
// key's values in one file inside it. Each change reads the file, modifies it
// and replaces it atomically under the key's exclusive lock, so processes and
// threads may write the same key at once. Reads take no lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "system/registry.h"
#include "system/registry_value_file.h"

namespace parlevox {

enum class RegistryStatus {
  kOk,
  kNotFound,         // the key (or the value) does not exist
  kInvalidArgument,  // bad key path, value name or data
  kAccessDenied,     // a machine-wide change by an unprivileged process
  kTooLarge,         // the key's file would exceed kMaxRegistryFileSize
  kCorrupt,          // the key's values file cannot be read as one (kept as it is)
  kBusy,             // another process held a lock of the store for kRegistryLockTimeout
  kFailed,           // the file system refused
};

class RegistryStore {
 public:
  // machine_wide: folders 0755 and files 0644, changes only by a privileged
  // process; otherwise folders 0700 and files 0600.
  RegistryStore(std::string root_folder, bool machine_wide);

  // The store of a root at its configured folder (see RootFolder).
  static RegistryStore ForRoot(RegistryRoot root);
  // HKCU: <roaming data>/zelvan-registry; HKLM: $ZELVAN_HKLM_DIR when it is an
  // absolute path, else /var/lib/zelvan-registry. Empty when unknown.
  static std::string RootFolder(RegistryRoot root);

  const std::string& root_folder() const { return root_; }

  // None of these throws. A corrupt store file is logged (once per file and
  // process) and reads as kCorrupt; the next change of its key moves it aside
  // (LoggingKeepCorruptValuesFile) and starts the key afresh. A lock held by another
  // process longer than kRegistryLockTimeout makes a change fail with kBusy and a log
  // line.
  RegistryStatus ReadValue(std::string_view key, std::string_view name, RegistryValue* value) const;
  RegistryStatus ListValues(std::string_view key, std::vector<RegistryValue>* values) const;
  bool KeyExists(std::string_view key) const;
  // The values file of an existing key, for messages; empty when the key is missing.
  std::string ValuesFilePath(std::string_view key) const;

  RegistryStatus CreateKey(std::string_view key);
  // Creates the key when missing; replaces a value of the same name (any case),
  // keeping the name's first spelling. A REG_DWORD needs exactly 4 bytes.
  RegistryStatus WriteValue(std::string_view key, std::string_view name, RegistryValueType type, std::string_view data);
  // kNotFound when the value (or, without create_missing_key, the key) is missing;
  // with create_missing_key a missing key is created first.
  RegistryStatus DeleteValue(std::string_view key, std::string_view name, bool create_missing_key);
  // Removes the key with its values and subkeys.
  RegistryStatus DeleteKey(std::string_view key);

 private:
  unsigned folder_mode() const { return machine_wide_ ? 0755 : 0700; }
  unsigned file_mode() const { return machine_wide_ ? 0644 : 0600; }

  bool MayChange() const;

  std::string root_;
  bool machine_wide_;
};

}  // namespace parlevox
