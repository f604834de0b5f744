// The values of one registry key and the text file that holds them.
//
// File layout (ASCII, one record per line, '\n' after every line):
//   zelvan-registry 1
//   <type>\t<name>\t<data>
// <type> is REG_SZ, REG_EXPAND_SZ or REG_DWORD; <name> and <data> are the raw
// bytes with '%', control bytes, 0x7F and every byte above 0x7F written as
// %XX (upper-case hex), so any name and any data survive unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlevox {

// The numbers are the ones Windows uses for these types.
enum class RegistryValueType : std::uint32_t { kString = 1, kExpandString = 2, kDword = 4 };

struct RegistryValue {
  std::string name;
  RegistryValueType type = RegistryValueType::kString;
  std::string data;  // raw bytes; a string written by the program ends with its zero
};

// Upper bound of a store file; a larger one is treated as corrupt.
inline constexpr std::size_t kMaxRegistryFileSize = 1024 * 1024;

// "REG_SZ", "REG_EXPAND_SZ", "REG_DWORD".
std::string_view RegistryTypeName(RegistryValueType type);
// The type named (case-insensitive); nullopt for any other text.
std::optional<RegistryValueType> ParseRegistryTypeName(std::string_view name);

// The four little-endian bytes of a REG_DWORD and back; nullopt unless 4 bytes.
std::string EncodeDword(std::uint32_t value);
std::optional<std::uint32_t> DecodeDword(std::string_view data);

// The file's text for these values.
std::string SerializeRegistryValues(const std::vector<RegistryValue>& values);
// The values of a file's text; nullopt when the text is not a well-formed
// file (wrong header, bad escape, unknown type, DWORD not 4 bytes, a name
// twice, over kMaxRegistryFileSize, missing final line break).
std::optional<std::vector<RegistryValue>> ParseRegistryValues(std::string_view text);

// Index of the value named (case-insensitive, ASCII), or values.size().
std::size_t FindRegistryValue(const std::vector<RegistryValue>& values, std::string_view name);

}  // namespace parlevox
