/*
 * Checks key paths and value names as plain text, without touching the file system. SplitKeyPath
 * cuts a path at its backslashes and passes each piece through IsValidKeyComponent.
 */
#include "system/registry_key_path.h"

#include "base/text.h"

namespace parlevox {

bool IsValidKeyComponent(std::string_view component) {
  if (component.empty() || component.size() > kMaxKeyComponentLength) return false;
  if (component == "." || component == "..") return false;
  // The length 3 is needed to include the NUL in the set; without it the literal would end before
  // the NUL.
  if (component.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (component.size() >= kRegistryReservedPrefix.size() &&
      EqualsIgnoreAsciiCase(component.substr(0, kRegistryReservedPrefix.size()), kRegistryReservedPrefix)) {
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxKeyPathLength) return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 0;
  while (true) {
    const std::size_t separator = path.find('\\', start);
    const std::string_view component =
        path.substr(start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
    // A leading, doubled or trailing backslash yields an empty component and so refuses the whole
    // path: "A\\B" splits into "A", "" and "B".
    if (!IsValidKeyComponent(component)) return std::nullopt;
    components.emplace_back(component);
    if (separator == std::string_view::npos) break;
    start = separator + 1;
  }
  return components;
}

bool IsValidValueName(std::string_view name) {
  return name.size() <= kMaxValueNameLength && name.find('\0') == std::string_view::npos;
}

}  // namespace parlevox
