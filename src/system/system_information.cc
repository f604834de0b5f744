/*
 * Describes the running system and reads version numbers, including that of another program file.
 * Each program embeds a marker followed by its version; GetFileVersion loads a file whole and
 * searches its bytes for that marker. ParseVersion decides whether the text after a hit is a
 * version, so chance hits are passed over and the search goes on.
 */
#include "system/system_information.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/file_util.h"
#include "build_config.h"
#include "platform/system_info.h"

namespace parlevox {
namespace {

// Every program of the project carries this marker so that GetFileVersion can
// read the version of any copy of it, as a version resource would allow.
#define PARLEVOX_VERSION_MARKER "ZelvanFileVersion:"
// The attribute keeps the array in the program although no code refers to it. The zero in front
// matches the search pattern, and the closing one ends the version text.
[[gnu::used]] constexpr char kEmbeddedVersion[] = "\0" PARLEVOX_VERSION_MARKER PARLEVOX_VERSION_STRING;

constexpr std::size_t kMaxScannedBytes = 512u * 1024u * 1024u;

bool ParseVersion(const std::string& text, FileVersion* version) {
  unsigned parts[4] = {};
  char tail = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) {
    return false;
  }
  for (unsigned part : parts) {
    if (part > 0xFFFF) return false;
  }
  *version = FileVersion{static_cast<std::uint16_t>(parts[0]), static_cast<std::uint16_t>(parts[1]),
                         static_cast<std::uint16_t>(parts[2]), static_cast<std::uint16_t>(parts[3])};
  return true;
}

}  // namespace

std::string GetOsDescription() {
  static const std::string description = [] {
    std::string text = KernelName().empty() ? "Linux" : KernelName();
    const std::string release = KernelRelease();
    if (!release.empty()) text += " " + release;
    text += IsRunningUnderWow64() ? " (x64)" : " (x86)";
    text += " - " + OsPrettyName();
    return text;
  }();
  return description;
}

bool IsRunningUnderWow64() {
  static const bool is_64_bit = IsOs64Bit();
  return is_64_bit;
}

FileVersion OwnFileVersion() {
  return FileVersion{build::kVersionMajor, build::kVersionMinor, build::kVersionBuild, build::kVersionRevision};
}

bool IsVistaOrLater(const WindowsVersionSource& source) {
  const std::optional<WindowsVersion> version = source.Version();
  // An unknown version counts as Vista or later. Vista reports major version 6, Windows XP 5.
  return !version || version->major > 5;
}

bool GetFileVersion(const std::string& path, FileVersion* version) {
  std::string content;
  if (ReadFileBounded(path, kMaxScannedBytes, &content) != ReadFileResult::kOk) return false;
  // The zero is added as a string of length one, since a literal starting with it would convert to
  // an empty string.
  static const std::string marker(std::string(1, '\0') + PARLEVOX_VERSION_MARKER);
  const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
  // The searcher's own copy of the marker may sit in the file too; only an
  // occurrence followed by a version counts.
  for (auto found = std::search(content.begin(), content.end(), searcher); found != content.end();
       found = std::search(found + 1, content.end(), searcher)) {
    const auto start = found + static_cast<std::ptrdiff_t>(marker.size());
    // The longest version, 65535.65535.65535.65535, has 23 characters, so a window of 24 has room
    // for its closing zero.
    const auto end = std::find(start, content.end() - start > 24 ? start + 24 : content.end(), '\0');
    if (ParseVersion(std::string(start, end), version)) return true;
  }
  return false;
}

}  // namespace parlevox
