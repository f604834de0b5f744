// Placeholder until the file-backed store lands: every read fails, writes do nothing.
#include "system/registry.h"

namespace parlevox {

std::string ProductKeyPath() { return "Software\\Zelvan\\Parlevox"; }
std::string PermanentKeyPath() { return "Software\\Zelvan\\Parlevox.Installer.Permanent"; }
bool RegistryReadDword(RegistryRoot, const std::string&, const std::string&, std::uint32_t*) { return false; }
bool RegistryReadString(RegistryRoot, const std::string&, const std::string&, std::string*) { return false; }
void RegistryWriteString(RegistryRoot, const std::string&, const std::string&, const std::string&) {}
void RegistryWriteDword(RegistryRoot, const std::string&, const std::string&, std::uint32_t) {}
void RegistryDeleteValue(RegistryRoot, const std::string&, const std::string&) {}
bool ReadProductString(const std::string&, std::string*) { return false; }
bool ReadProductDword(const std::string&, std::uint32_t*) { return false; }
void WriteProductString(const std::string&, const std::string&) {}
void WriteProductDword(const std::string&, std::uint32_t) {}
void DeleteProductValue(const std::string&) {}
void WriteTempUpdateChannel(const std::string&) {}
void DeleteTempUpdateChannel() {}
std::string ReadTargetPath() { return {}; }
void DeleteParentBrowserPath() {}

}  // namespace parlevox
