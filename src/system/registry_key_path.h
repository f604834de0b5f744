// Key paths of the registry store: "Software\Zelvan\Parlevox", one folder per
// component. Every component is checked so that a path can never name a
// folder outside the store's root.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlevox {

inline constexpr std::size_t kMaxKeyComponentLength = 255;  // bytes
inline constexpr std::size_t kMaxKeyPathLength = 2048;      // bytes
inline constexpr std::size_t kMaxValueNameLength = 16383;   // bytes

// Names beginning with this (in any case) belong to the store's own files.
inline constexpr std::string_view kRegistryReservedPrefix = ".zelvan-";

// True for a usable key component: not empty, at most kMaxKeyComponentLength
// bytes, no '/', '\' or NUL, not "." or "..", not a reserved name.
bool IsValidKeyComponent(std::string_view component);

// The components of a backslash-separated key path; nullopt when the path is
// empty, too long or holds an invalid component (an empty one included).
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path);

// True for a usable value name: at most kMaxValueNameLength bytes, no NUL.
// The empty name is the key's default value.
bool IsValidValueName(std::string_view name);

}  // namespace parlevox
