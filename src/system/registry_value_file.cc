/*
 * Converts between a list of registry values and the text of a values file, and provides the type
 * names, the DWORD byte order and the name lookup that go with it. Escaping removes raw tabs and
 * line breaks from names and data, so the parser can split on those characters before decoding.
 * Parsing is strict: one bad record rejects the whole text instead of yielding a partial list,
 * which a later rewrite would make permanent.
 */
#include "system/registry_value_file.h"

#include <unordered_set>

#include "base/hex.h"
#include "base/text.h"

namespace parlevox {
namespace {

constexpr std::string_view kHeader = "zelvan-registry 1\n";

bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte >= 0x7F || byte == '%'; }

// Undoes AppendPercentEscaped with NeedsEscape; nullopt for a bad escape or a byte that should have been escaped.
std::optional<std::string> Unescape(std::string_view field) {
  std::string bytes;
  bytes.reserve(field.size());
  // Plain stretches are copied in one piece when an escape or the end is reached. For a%09b the
  // escape at index 1 appends a, then the tab; run_start becomes 4 and the final append adds b.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      if (NeedsEscape(static_cast<unsigned char>(field[i]))) return std::nullopt;
      continue;
    }
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = HexDigitValue(field[i + 1]);
    const int low = HexDigitValue(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.append(field.data() + run_start, i - run_start);
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
    run_start = i + 1;
  }
  bytes.append(field.data() + run_start, field.size() - run_start);
  return bytes;
}

}  // namespace

std::string_view RegistryTypeName(RegistryValueType type) {
  switch (type) {
    case RegistryValueType::kString:
      return "REG_SZ";
    case RegistryValueType::kExpandString:
      return "REG_EXPAND_SZ";
    case RegistryValueType::kDword:
      return "REG_DWORD";
  }
  return "REG_SZ";
}

std::optional<RegistryValueType> ParseRegistryTypeName(std::string_view name) {
  for (const RegistryValueType type :
       {RegistryValueType::kString, RegistryValueType::kExpandString, RegistryValueType::kDword}) {
    if (EqualsIgnoreAsciiCase(name, RegistryTypeName(type))) return type;
  }
  return std::nullopt;
}

std::string EncodeDword(std::uint32_t value) {
  std::string bytes(4, '\0');
  // Lowest byte first: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

std::optional<std::uint32_t> DecodeDword(std::string_view data) {
  if (data.size() != 4) return std::nullopt;
  std::uint32_t value = 0;
  // Without the unsigned cast a byte of 0x80 or more could be sign-extended and set all the bits
  // above it.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[i]);
  return value;
}

std::string SerializeRegistryValues(const std::vector<RegistryValue>& values) {
  std::string text(kHeader);
  std::size_t estimate = text.size();
  // 16 covers the longest type name, REG_EXPAND_SZ with 13 characters, plus two tabs and the line
  // break. Escapes may exceed the estimate; the string then grows.
  for (const RegistryValue& value : values) estimate += 16 + value.name.size() + value.data.size();
  text.reserve(estimate);
  for (const RegistryValue& value : values) {
    text += RegistryTypeName(value.type);
    text.push_back('\t');
    AppendPercentEscaped(value.name, NeedsEscape, &text);
    text.push_back('\t');
    AppendPercentEscaped(value.data, NeedsEscape, &text);
    text.push_back('\n');
  }
  return text;
}

std::optional<std::vector<RegistryValue>> ParseRegistryValues(std::string_view text) {
  if (text.size() > kMaxRegistryFileSize || text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  std::vector<RegistryValue> values;
  std::unordered_set<std::string> folded_names;  // keeps a crafted file from costing quadratic time
  std::size_t start = kHeader.size();
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;  // torn or truncated
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t first_tab = line.find('\t');
    const std::size_t second_tab = first_tab == std::string_view::npos ? first_tab : line.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) return std::nullopt;
    const std::optional<RegistryValueType> type = ParseRegistryTypeName(line.substr(0, first_tab));
    // The lookup ignores case but the file must use the exact spelling: reg_sz is rejected here.
    if (!type || line.substr(0, first_tab) != RegistryTypeName(*type)) return std::nullopt;
    std::optional<std::string> name = Unescape(line.substr(first_tab + 1, second_tab - first_tab - 1));
    // A third tab would end up in the data, where Unescape rejects it as a byte that must be
    // escaped.
    std::optional<std::string> data = Unescape(line.substr(second_tab + 1));
    if (!name || !data || name->find('\0') != std::string::npos) return std::nullopt;
    if (*type == RegistryValueType::kDword && data->size() != 4) return std::nullopt;
    // Names differing only in case, such as Path and PATH, count as duplicates, because
    // FindRegistryValue would return just the first of them.
    if (!folded_names.insert(AsciiToLower(*name)).second) return std::nullopt;
    values.push_back(RegistryValue{std::move(*name), *type, std::move(*data)});
  }
  return values;
}

std::size_t FindRegistryValue(const std::vector<RegistryValue>& values, std::string_view name) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].name.size() == name.size() && EqualsIgnoreAsciiCase(values[i].name, name)) return i;
  }
  return values.size();
}

}  // namespace parlevox
