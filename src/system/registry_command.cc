/*
 * Turns the arguments of a reg-style command line into a RegistryCommand without touching the
 * store. The action decides which options are allowed; the options are then collected, and key,
 * value name, type, data and /f are checked in that order, so the first failure picks the message.
 * *error starts as the syntax error, which is what a plain nullopt return reports, and is cleared
 * only at the end.
 */
#include "system/registry_command.h"

#include <map>

#include "base/hex.h"
#include "base/text.h"
#include "system/registry_key_path.h"

namespace parlevox {
namespace {

constexpr char kSyntaxError[] = "ERROR: Invalid syntax.";
constexpr char kKeyError[] = "ERROR: Invalid key name.";

std::optional<RegistryRoot> ParseRoot(std::string_view name) {
  if (EqualsIgnoreAsciiCase(name, "HKCU") || EqualsIgnoreAsciiCase(name, "HKEY_CURRENT_USER")) {
    return RegistryRoot::kCurrentUser;
  }
  if (EqualsIgnoreAsciiCase(name, "HKLM") || EqualsIgnoreAsciiCase(name, "HKEY_LOCAL_MACHINE")) {
    return RegistryRoot::kLocalMachine;
  }
  return std::nullopt;
}

// Decimal or 0x hex, 0 to 0xFFFFFFFF, nothing else (no sign, no blanks).
std::optional<std::uint32_t> ParseDword(std::string_view text) {
  int base = 10;
  // The prefix counts only when something follows it. "0x1F" becomes 1 * 16 + 15 = 31, while a
  // bare "0x" stays decimal and fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    // Hex digits are recognised in both bases, so the comparison with base is what refuses the 'a'
    // in "1a".
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
    // 4294967295 passes, 4294967296 does not.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool ParseKey(std::string_view text, RegistryCommand* command) {
  const std::size_t separator = text.find('\\');
  // A root alone, such as "HKCU", is not a key.
  if (separator == std::string_view::npos) return false;
  const std::optional<RegistryRoot> root = ParseRoot(text.substr(0, separator));
  if (!root) return false;
  std::string_view path = text.substr(separator + 1);
  // Just one trailing backslash is dropped. A second one leaves an empty component, and "HKCU\"
  // leaves an empty path; SplitKeyPath refuses both.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);  // "HKCU\Software\" as reg allows
  if (!SplitKeyPath(path)) return false;
  command->root = *root;
  command->key = std::string(path);
  command->display_key =
      std::string(*root == RegistryRoot::kCurrentUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\") + command->key;
  return true;
}

}  // namespace

std::optional<RegistryCommand> ParseRegistryCommand(const std::vector<std::string>& arguments, std::string* error) {
  *error = kSyntaxError;
  if (arguments.size() < 2) return std::nullopt;
  RegistryCommand command;
  std::string_view allowed;  // option letters this action takes
  if (EqualsIgnoreAsciiCase(arguments[0], "query")) {
    command.action = RegistryCommand::Action::kQuery;
    allowed = "v";
  } else if (EqualsIgnoreAsciiCase(arguments[0], "add")) {
    command.action = RegistryCommand::Action::kAdd;
    allowed = "vtdf";
  } else if (EqualsIgnoreAsciiCase(arguments[0], "delete")) {
    command.action = RegistryCommand::Action::kDelete;
    allowed = "vf";
  } else {
    return std::nullopt;
  }

  std::map<char, std::string> options;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option.size() != 2 || (option[0] != '/' && option[0] != '-')) return std::nullopt;
    const char letter = AsciiToLower(option.substr(1))[0];
    // Letters are compared in lower case, so "/v" and "/V" together count as a repeated option and
    // are refused.
    if (allowed.find(letter) == std::string_view::npos || options.count(letter) != 0) return std::nullopt;
    if (letter == 'f') {
      // The subscript creates an empty entry; /f takes no argument, and only its presence is
      // tested later.
      options[letter];
      continue;
    }
    // The next argument is taken as it stands, even if it looks like an option: "/v /f" names the
    // value "/f" and leaves the command without its /f.
    if (++i == arguments.size()) return std::nullopt;
    options[letter] = arguments[i];
  }
  if (!ParseKey(arguments[1], &command)) {
    *error = kKeyError;
    return std::nullopt;
  }
  // An empty name after /v is valid and means the default value, whereas no /v at all leaves
  // value_name unset and the command acts on the whole key.
  if (options.count('v') != 0) {
    if (!IsValidValueName(options['v'])) {
      *error = "ERROR: Invalid value name.";
      return std::nullopt;
    }
    command.value_name = options['v'];
  } else if (options.count('t') != 0 || options.count('d') != 0) {
    return std::nullopt;  // a type or data needs a value name
  }
  if (options.count('t') != 0) {
    const std::optional<RegistryValueType> type = ParseRegistryTypeName(options['t']);
    if (!type) {
      *error = "ERROR: Invalid type [" + LogSafe(options['t']) + "]; use REG_SZ, REG_EXPAND_SZ or REG_DWORD.";
      return std::nullopt;
    }
    command.type = *type;
  }
  if (command.action == RegistryCommand::Action::kAdd && command.value_name) {
    if (command.type == RegistryValueType::kDword) {
      // Without /d the subscript yields an empty text, which ParseDword refuses, so a DWORD needs
      // explicit data.
      const std::optional<std::uint32_t> number = ParseDword(options['d']);
      if (!number) {
        *error = "ERROR: Invalid DWORD data [" + LogSafe(options['d']) + "]; use a decimal or 0x hex number.";
        return std::nullopt;
      }
      command.data = EncodeDword(*number);
    } else {
      // Here a missing /d is allowed and stores an empty string, just the terminator.
      command.data = options['d'];
      command.data.push_back('\0');  // stored with its terminator
    }
  }
  // Comes last, so that a mistake in the key, name, type or data is reported before the missing
  // /f.
  if (command.action != RegistryCommand::Action::kQuery && options.count('f') == 0) {
    *error = "ERROR: /f is required to change the registry.";
    return std::nullopt;
  }
  error->clear();
  return command;
}

}  // namespace parlevox
