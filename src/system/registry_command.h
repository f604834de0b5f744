// The command line of the zelvan-reg tool, in the syntax of Windows "reg":
//   query KEY [/v NAME]
//   add KEY [/v NAME [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA]] /f
//   delete KEY [/v NAME] /f
// KEY is ROOT\path with ROOT one of HKCU, HKEY_CURRENT_USER, HKLM,
// HKEY_LOCAL_MACHINE. Action, root, option names and type names ignore case;
// options may start with '/' or '-' and come in any order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "system/registry.h"
#include "system/registry_value_file.h"

namespace parlevox {

struct RegistryCommand {
  enum class Action { kQuery, kAdd, kDelete };
  Action action = Action::kQuery;
  RegistryRoot root = RegistryRoot::kCurrentUser;
  std::string key;          // below the root, as given
  std::string display_key;  // the root in its long form, then the key as given
  std::optional<std::string> value_name;
  RegistryValueType type = RegistryValueType::kString;  // REG_SZ unless /t says otherwise
  std::string data;  // the stored bytes: a string with its terminator, a DWORD's four bytes
};

// The parsed command; nullopt with a one-line message in *error for bad syntax,
// a bad key, a bad type, DWORD data that is not a 32-bit number (decimal or
// 0x hex), or a missing /f on add and delete.
std::optional<RegistryCommand> ParseRegistryCommand(const std::vector<std::string>& arguments, std::string* error);

// Runs the command against the store of its root: the exit code (0 success,
// 1 failure) with query output in *out and a one-line message in *error.
int RunRegistryCommand(const RegistryCommand& command, std::string* out, std::string* error);

// Parses and runs.
int RunRegistryTool(const std::vector<std::string>& arguments, std::string* out, std::string* error);

}  // namespace parlevox
