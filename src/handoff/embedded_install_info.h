// The install information the download service stamps into the program file:
// a start marker, UTF-8 JSON padded with zero bytes, an end marker.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parlevox {

struct EmbeddedInstallInfo {
  std::string key;   // one-time authorization code
  std::string yuid;  // the downloading browser's id, decimal text
  std::string date;  // download date, year-month-day
  std::string src;   // download source
  std::string open_url_after_install;
};

// Largest program file that is searched for a block.
inline constexpr std::size_t kMaxProgramFileSize = 256u * 1024u * 1024u;
// The size of the stamped payload region.
inline constexpr std::size_t kInstallInfoRegionSize = 1024;
// The start marker is looked for from the end of the file, first in the last
// this many bytes, then in windows twice as large each time.
inline constexpr std::size_t kInstallInfoFirstSearchWindow = 64u * 1024u;
// The program's file is read from its end in chunks of this size.
inline constexpr std::size_t kInstallInfoFileChunk = 256u * 1024u;
// Deepest nesting of objects and arrays a payload may have; the five members
// are flat strings, so this leaves room and nothing more.
inline constexpr std::size_t kMaxInstallInfoJsonDepth = 8;

// The two 32-character marker texts. They are assembled at run time so that
// no unstamped program file carries them.
std::string InstallInfoStartMarker();
std::string InstallInfoEndMarker();

// The deepest nesting of objects and arrays outside strings.
std::size_t JsonNestingDepth(std::string_view text);

// Reads the program's own file (GetModulePath()). False, with *info emptied,
// when the path is unknown, the file cannot be read or holds no valid block.
// Logs only a block refused for its size or a missing end marker.
bool ReadEmbeddedInstallInfo(EmbeddedInstallInfo* info);
// The same for any file; files over kMaxProgramFileSize give false.
bool ReadEmbeddedInstallInfoFromFile(const std::string& path, EmbeddedInstallInfo* info);
// The block after the last start marker: exactly kInstallInfoRegionSize bytes
// followed by the end marker; the payload cut at its first zero byte, trimmed,
// refused when it nests deeper than kMaxInstallInfoJsonDepth, and read as a
// JSON object. False, with *info emptied, on any failure. A block of another
// size, or without an end marker, is refused with one log line that says so.
bool ParseEmbeddedInstallInfo(std::string_view file_bytes, EmbeddedInstallInfo* info);

}  // namespace parlevox
