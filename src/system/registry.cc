/*
 * Converts between typed values and the raw bytes that RegistryStore keeps, and drops the store's
 * status on the way. The general functions take root and key from the caller; the product forms
 * fill in ProductKeyPath() and a fixed root and mostly delegate to them. The reads change their
 * output only on success, while the writes and deletes give the caller no sign of failure.
 */
#include "system/registry.h"

#include "system/registry_store.h"

namespace parlevox {
namespace {

constexpr char kTempUpdateChannelValue[] = "TempUpdateChannel";
constexpr char kTargetPathValue[] = "TargetPath";
constexpr char kParentBrowserPathValue[] = "ParentBrowserPath";

bool IsStringType(RegistryValueType type) {
  return type == RegistryValueType::kString || type == RegistryValueType::kExpandString;
}

}  // namespace

std::string ProductKeyPath() { return "Software\\Zelvan\\Parlevox"; }
std::string PermanentKeyPath() { return "Software\\Zelvan\\Parlevox.Installer.Permanent"; }

bool RegistryReadDword(RegistryRoot root, const std::string& key, const std::string& name, std::uint32_t* value) {
  RegistryValue stored;
  if (RegistryStore::ForRoot(root).ReadValue(key, name, &stored) != RegistryStatus::kOk) return false;
  if (stored.type != RegistryValueType::kDword) return false;
  // The type alone is not enough: data that does not decode to a number also makes the read fail.
  const std::optional<std::uint32_t> number = DecodeDword(stored.data);
  if (!number) return false;
  *value = *number;
  return true;
}

bool RegistryReadString(RegistryRoot root, const std::string& key, const std::string& name, std::string* text) {
  RegistryValue stored;
  if (RegistryStore::ForRoot(root).ReadValue(key, name, &stored) != RegistryStatus::kOk) return false;
  // A value without its terminating zero (an empty one included) counts as absent.
  if (!IsStringType(stored.type) || stored.data.empty() || stored.data.back() != '\0') return false;
  // The check above guarantees that a zero is found. "ab\0cd\0" gives "ab", and a lone zero gives
  // an empty text with true.
  text->assign(stored.data, 0, stored.data.find('\0'));
  return true;
}

void RegistryWriteString(RegistryRoot root, const std::string& key, const std::string& name, const std::string& text) {
  std::string data = text;
  // RegistryReadString refuses data without this zero; with it, an empty text is stored as one
  // byte and can be read back.
  data.push_back('\0');
  RegistryStore::ForRoot(root).WriteValue(key, name, RegistryValueType::kString, data);
}

void RegistryWriteDword(RegistryRoot root, const std::string& key, const std::string& name, std::uint32_t value) {
  RegistryStore::ForRoot(root).WriteValue(key, name, RegistryValueType::kDword, EncodeDword(value));
}

void RegistryDeleteValue(RegistryRoot root, const std::string& key, const std::string& name) {
  // Because of the flag, deleting from a key that does not exist leaves an empty key behind.
  RegistryStore::ForRoot(root).DeleteValue(key, name, /*create_missing_key=*/true);
}

bool ReadProductString(const std::string& name, std::string* text) {
  return RegistryReadString(RegistryRoot::kCurrentUser, ProductKeyPath(), name, text);
}

bool ReadProductDword(const std::string& name, std::uint32_t* value) {
  return RegistryReadDword(RegistryRoot::kCurrentUser, ProductKeyPath(), name, value);
}

void WriteProductString(const std::string& name, const std::string& text) {
  RegistryWriteString(RegistryRoot::kCurrentUser, ProductKeyPath(), name, text);
}

void WriteProductDword(const std::string& name, std::uint32_t value) {
  RegistryWriteDword(RegistryRoot::kCurrentUser, ProductKeyPath(), name, value);
}

void DeleteProductValue(const std::string& name) {
  RegistryDeleteValue(RegistryRoot::kCurrentUser, ProductKeyPath(), name);
}

void WriteTempUpdateChannel(const std::string& channel) {
  // This value lies under the local machine root, so ReadProductString, which looks under the
  // current user, does not find it.
  RegistryWriteString(RegistryRoot::kLocalMachine, ProductKeyPath(), kTempUpdateChannelValue, channel);
}

void DeleteTempUpdateChannel() {
  RegistryDeleteValue(RegistryRoot::kLocalMachine, ProductKeyPath(), kTempUpdateChannelValue);
}

std::string ReadTargetPath() {
  std::string path;
  // A failed read and a stored empty text look the same to the caller.
  if (!ReadProductString(kTargetPathValue, &path)) path.clear();
  return path;
}

void DeleteParentBrowserPath() {
  // Goes to the store directly because DeleteProductValue would create a missing product key.
  RegistryStore::ForRoot(RegistryRoot::kCurrentUser)
      .DeleteValue(ProductKeyPath(), kParentBrowserPathValue, /*create_missing_key=*/false);
}

}  // namespace parlevox
