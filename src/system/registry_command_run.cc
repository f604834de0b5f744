/*
 * Carries out a parsed command against the store of its root and turns the resulting
 * RegistryStatus into an exit code and a message. Query lists the key's values, picks one or all,
 * and appends the text to *out once it is complete, so a failed query adds no output. Add and
 * delete hand the store's status straight to Fail, which covers success as well.
 */
#include "system/registry_command.h"

#include <cinttypes>

#include "base/text.h"
#include "system/registry_store.h"

namespace parlevox {
namespace {

constexpr char kNotFoundError[] = "ERROR: The system was unable to find the specified registry key or value.";

// A stored text as query shows it: control characters written visibly, as the
// run log writes them, so that a value can never forge a line of the output.
std::string Shown(std::string_view text) { return SanitizeUtf8(EscapeControlCharacters(text)); }

// One query line: four blanks, name, four blanks, type, four blanks, data.
std::string ValueLine(const RegistryValue& value) {
  std::string data;
  if (value.type == RegistryValueType::kDword) {
    // Hex without padding: 255 is shown as 0xff.
    data = StringPrintf("0x%" PRIx32, DecodeDword(value.data).value_or(0));
  } else {
    // The text ends at its first zero; data without one is shown whole, since find then returns
    // npos and substr takes everything.
    data = Shown(value.data.substr(0, value.data.find('\0')));
  }
  // The default value has an empty name, which would otherwise leave a gap in the line.
  const std::string name = value.name.empty() ? "(Default)" : Shown(value.name);
  return "    " + name + "    " + std::string(RegistryTypeName(value.type)) + "    " + data + "\n";
}

// Maps a status to the exit code. kOk gives 0 and leaves *error alone, so callers may pass a
// status without testing it first; the other statuses set a message and give 1.
int Fail(RegistryStatus status, const RegistryStore& store, std::string_view key, std::string* error) {
  switch (status) {
    case RegistryStatus::kOk:
      return 0;
    case RegistryStatus::kNotFound:
      *error = kNotFoundError;
      break;
    case RegistryStatus::kInvalidArgument:
      *error = "ERROR: Invalid key name, value name or data.";
      break;
    case RegistryStatus::kAccessDenied:
      *error = "ERROR: Access is denied.";
      break;
    case RegistryStatus::kTooLarge:
      *error = "ERROR: The key's values would exceed the store's size limit.";
      break;
    // The path shown goes through Shown because the key in it comes from the command line.
    case RegistryStatus::kCorrupt:
      *error = "ERROR: The key's values file is corrupt and was not read [" + Shown(store.ValuesFilePath(key)) +
               "]; the next change of the key keeps it aside.";
      break;
    case RegistryStatus::kBusy:
      *error = "ERROR: Another process held the key's lock too long; nothing was changed.";
      break;
    case RegistryStatus::kFailed:
      *error = "ERROR: The registry store could not be read or changed [" + store.root_folder() + "].";
      break;
  }
  return 1;
}

int Query(const RegistryCommand& command, const RegistryStore& store, std::string* out, std::string* error) {
  std::vector<RegistryValue> values;
  const RegistryStatus status = store.ListValues(command.key, &values);
  if (status != RegistryStatus::kOk) return Fail(status, store, command.key, error);
  std::string text = Shown(command.display_key) + "\n";
  if (command.value_name) {
    const std::size_t index = FindRegistryValue(values, *command.value_name);
    // FindRegistryValue signals a missing name with values.size(), which must not be used as an
    // index. The key exists here, but the answer is the same as for a missing key.
    if (index == values.size()) return Fail(RegistryStatus::kNotFound, store, command.key, error);
    text += ValueLine(values[index]);
  } else {
    for (const RegistryValue& value : values) text += ValueLine(value);
  }
  *out += text;
  return 0;
}

}  // namespace

int RunRegistryCommand(const RegistryCommand& command, std::string* out, std::string* error) {
  RegistryStore store = RegistryStore::ForRoot(command.root);
  switch (command.action) {
    case RegistryCommand::Action::kQuery:
      return Query(command, store, out, error);
    case RegistryCommand::Action::kAdd:
      // The presence of a name decides, not its text: "add KEY /f" only creates the key, while an
      // empty name after /v writes the default value.
      return Fail(command.value_name ? store.WriteValue(command.key, *command.value_name, command.type, command.data)
                                     : store.CreateKey(command.key),
                  store, command.key, error);
    case RegistryCommand::Action::kDelete:
      // The false keeps a delete from creating a missing key. Without a name the key itself is
      // deleted.
      return Fail(command.value_name ? store.DeleteValue(command.key, *command.value_name, false)
                                     : store.DeleteKey(command.key),
                  store, command.key, error);
  }
  // Reached only with an action outside the enumeration.
  return 1;
}

int RunRegistryTool(const std::vector<std::string>& arguments, std::string* out, std::string* error) {
  const std::optional<RegistryCommand> command = ParseRegistryCommand(arguments, error);
  // When parsing fails, *error already holds the parser's message and *out is left as it was.
  return command ? RunRegistryCommand(*command, out, error) : 1;
}

}  // namespace parlevox
