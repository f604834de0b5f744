/*
 * Loads the user's secret from a file below the local data folder and, when asked, makes that file
 * first. LoadProtectionKey drives the steps: a read limited to kSize, at most one attempt to
 * create a missing file followed by a second read, then the check of mode and size. The caller's
 * key is filled only after all of them succeed.
 */
#include "system/protection_key.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <filesystem>

#include "base/file_util.h"
#include "base/text.h"
#include "system/folders.h"

namespace parlevox {
namespace {

namespace fs = std::filesystem;

constexpr char kKeyFolder[] = "zelvan-data-protection";
constexpr char kKeyFile[] = "key";

// Anyone but the owner may do something with the file.
bool OthersHaveAccess(fs::perms permissions) {
  // The mask covers the bits 0077, so 0640 leaves 0040 and is refused while 0600 leaves nothing.
  // The owner's bits are not looked at, so 0400 passes too.
  constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;
  return (permissions & kOthers) != fs::perms::none;
}

// False with *error when the file's mode or size is not what a key file has.
bool CheckKeyFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::error_code status_error;
  const fs::perms permissions = fs::status(path, status_error).permissions();
  // Must come before the mode test: a failed status reports perms::unknown, whose bits would read
  // as access by others and give the wrong message.
  if (status_error) {
    *error = "data protection: cannot read the key file's mode [" + path + "]";
    return false;
  }
  if (OthersHaveAccess(permissions)) {
    *error = StringPrintf("data protection: the key file has wrong permissions [%s] [%04o], 0600 expected",
                          path.c_str(), static_cast<unsigned>(permissions));
    return false;
  }
  // The bounded read reports a longer file as kTooLarge, so this is what catches a short one, for
  // instance 20 bytes.
  if (bytes.size() != ProtectionKey::kSize) {
    *error = StringPrintf("data protection: the key file has a wrong size [%s] [%zu bytes], %zu expected", path.c_str(),
                          bytes.size(), ProtectionKey::kSize);
    return false;
  }
  return true;
}

// Makes a new key file unless one exists already. False only when the file
// could not be made and still does not exist.
bool CreateKeyFile(const std::string& path, std::string* error) {
  const std::string folder = fs::path(path).parent_path().string();
  if (!CreateDirectories(folder, 0700)) {
    *error = "data protection: cannot create the key folder [" + folder + "]";
    return false;
  }
  std::string bytes(ProtectionKey::kSize, '\0');
  // RAND_bytes returns 1 only on success; after any other result the && below keeps the buffer
  // from being written as a key.
  const bool random = RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) == 1;
  const bool created = random && CreateFileExclusively(path, bytes, 0600);
  // The caller reads the key back from the file, so this copy is wiped whether or not the file was
  // made.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  std::error_code exists_error;
  // An existing file counts as success even when this call did not make it: another process won
  // the race, and its key is the one to use.
  if (created || fs::exists(path, exists_error)) return true;
  *error = random ? "data protection: cannot create the key file [" + path + "]"
                  : std::string("data protection: RAND_bytes failed");
  return false;
}

}  // namespace

ProtectionKey::~ProtectionKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::string ProtectionKeyPath() {
  const std::string data = GetFolderPath(SystemFolder::kLocalAppData);
  // Without this the path would become "/zelvan-data-protection/key", directly below the
  // filesystem root.
  if (data.empty()) return {};
  return data + "/" + kKeyFolder + "/" + kKeyFile;
}

bool LoadProtectionKey(bool create, ProtectionKey* key, std::string* error) {
  const std::string path = ProtectionKeyPath();
  if (path.empty()) {
    *error = "data protection: the user's data folder is unknown";
    return false;
  }
  std::string bytes;
  ReadFileResult read = ReadFileBounded(path, ProtectionKey::kSize, &bytes);
  // Only a missing file leads to creation. One that is unreadable or has the wrong size is
  // reported and kept, since a new key could not open what the old one sealed.
  if (read == ReadFileResult::kNotFound && create) {
    if (!CreateKeyFile(path, error)) return false;
    // Read again instead of taking over the generated bytes, because the file may hold the key of
    // another process.
    read = ReadFileBounded(path, ProtectionKey::kSize, &bytes);
  }
  bool ok = false;
  switch (read) {
    case ReadFileResult::kOk:
      ok = CheckKeyFile(path, bytes, error);
      break;
    case ReadFileResult::kNotFound:
      *error = "data protection: there is no key file [" + path + "]";
      break;
    case ReadFileResult::kTooLarge:
      *error = StringPrintf("data protection: the key file has a wrong size [%s], %zu bytes expected", path.c_str(),
                            ProtectionKey::kSize);
      break;
    case ReadFileResult::kNotRegularFile:
    case ReadFileResult::kFailed:
      *error = "data protection: cannot read the key file [" + path + "]";
      break;
  }
  // On failure *key keeps its former bytes.
  if (ok) std::memcpy(key->data(), bytes.data(), ProtectionKey::kSize);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return ok;
}

}  // namespace parlevox
