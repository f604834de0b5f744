// The program's registry values, kept in the file-backed registry store.
// None of these operations throws or logs: a missing key or value, a refused
// access or a wrong type make a read return false and a write or delete do
// nothing.
#pragma once

#include <cstdint>
#include <string>

namespace parlevox {

enum class RegistryRoot { kCurrentUser, kLocalMachine };

// "Software\Zelvan\Parlevox" and "Software\Zelvan\Parlevox.Installer.Permanent".
std::string ProductKeyPath();
std::string PermanentKeyPath();

// True only for a stored REG_DWORD.
bool RegistryReadDword(RegistryRoot root, const std::string& key, const std::string& name, std::uint32_t* value);
// True for a stored REG_SZ or REG_EXPAND_SZ (returned unexpanded) that holds
// its terminator; the text is cut at its first zero. Unchanged on failure.
bool RegistryReadString(RegistryRoot root, const std::string& key, const std::string& name, std::string* text);
void RegistryWriteString(RegistryRoot root, const std::string& key, const std::string& name, const std::string& text);
void RegistryWriteDword(RegistryRoot root, const std::string& key, const std::string& name, std::uint32_t value);
// Creates the key when missing; a missing value is not an error.
void RegistryDeleteValue(RegistryRoot root, const std::string& key, const std::string& name);

// Convenience forms under HKCU and the product key.
bool ReadProductString(const std::string& name, std::string* text);
bool ReadProductDword(const std::string& name, std::uint32_t* value);
void WriteProductString(const std::string& name, const std::string& text);
void WriteProductDword(const std::string& name, std::uint32_t value);
void DeleteProductValue(const std::string& name);
// "TempUpdateChannel" under HKLM and the product key (needs administrator rights).
void WriteTempUpdateChannel(const std::string& channel);
void DeleteTempUpdateChannel();
// "TargetPath" under HKCU and the product key; empty when it cannot be read.
std::string ReadTargetPath();
// Deletes "ParentBrowserPath" only when the product key exists.
void DeleteParentBrowserPath();

}  // namespace parlevox
