#include "handoff/embedded_install_info.h"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstring>
#include <optional>
#include <sstream>

#include "base/logging.h"
#include "platform/read_only_file.h"
#include "platform/system_folders.h"

namespace parlevox {
namespace {

// The markers are kept masked; the volatile key keeps the compiler from
// folding them back into plain text in the binary.
volatile unsigned char marker_key = 0x5A;

std::string Unmask(const unsigned char (&masked)[32]) {
  const unsigned char key = marker_key;
  std::string text(32, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(masked[i] ^ key);
  return text;
}

// "B94FA2E208DD4e97979604809696358E" and "DEC70B359B524b5cA98CDA849B5A0788", each byte ^ 0x5A.
constexpr unsigned char kMaskedStart[32] = {0x18, 0x63, 0x6e, 0x1c, 0x1b, 0x68, 0x1f, 0x68, 0x6a, 0x62, 0x1e,
                                            0x1e, 0x6e, 0x3f, 0x63, 0x6d, 0x63, 0x6d, 0x63, 0x6c, 0x6a, 0x6e,
                                            0x62, 0x6a, 0x63, 0x6c, 0x63, 0x6c, 0x69, 0x6f, 0x62, 0x1f};
constexpr unsigned char kMaskedEnd[32] = {0x1e, 0x1f, 0x19, 0x6d, 0x6a, 0x18, 0x69, 0x6f, 0x63, 0x18, 0x6f,
                                          0x68, 0x6e, 0x38, 0x6f, 0x39, 0x1b, 0x63, 0x62, 0x19, 0x1e, 0x1b,
                                          0x62, 0x6e, 0x63, 0x18, 0x6f, 0x1b, 0x6a, 0x6d, 0x62, 0x62};

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimPayload(std::string_view text) {
  while (!text.empty() && IsJsonSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsJsonSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A refused block costs the run its sign-in code and the download's fields:
// one line says why.
void LogRefusedBlock(std::string_view rest, const std::string& end) {
  const std::size_t end_at = rest.find(end);
  if (end_at == std::string_view::npos) {
    LogLine("ReadEmbeddedInstallInfo: stamped block refused: no end marker after the start marker");
  } else {
    LogLine("ReadEmbeddedInstallInfo: stamped block refused: its region holds [%zu] bytes, not [%zu]", end_at,
            kInstallInfoRegionSize);
  }
}

// The last occurrence of the needle, searched in windows from the end that
// double in size: a block stamped at the end of the program is found without
// touching the megabytes before it, and a file without one is still searched
// once (memmem is far faster over megabytes than a search written here).
const char* FindLast(std::string_view bytes, std::string_view needle) {
  // Every occurrence that starts at or after searched_from has been looked for.
  std::size_t searched_from = bytes.size();
  for (std::size_t window = kInstallInfoFirstSearchWindow; searched_from > 0; window *= 2) {
    const std::size_t begin = searched_from > window ? searched_from - window : 0;
    const char* const end = bytes.data() + std::min(bytes.size(), searched_from + needle.size() - 1);
    const char* last = nullptr;
    for (const char* from = bytes.data() + begin;;) {
      const void* found = ::memmem(from, static_cast<std::size_t>(end - from), needle.data(), needle.size());
      if (found == nullptr) break;
      last = static_cast<const char*>(found);
      from = last + 1;
    }
    if (last != nullptr) return last;
    searched_from = begin;
  }
  return nullptr;
}

// The offset of the needle's last occurrence in the file, read from the end
// through a small buffer: a block stamped at the end costs one read, and a
// file without one is read once, not mapped and faulted in page by page.
std::optional<std::uint64_t> FindLastInFile(const ReadOnlyFile& file, std::uint64_t size, std::string_view needle) {
  std::string chunk(kInstallInfoFileChunk + needle.size() - 1, '\0');
  // Every occurrence that starts at or after searched_from has been looked for.
  std::uint64_t searched_from = size;
  while (searched_from > 0) {
    const std::uint64_t begin = searched_from > kInstallInfoFileChunk ? searched_from - kInstallInfoFileChunk : 0;
    const std::size_t length = static_cast<std::size_t>(std::min(size, searched_from + needle.size() - 1) - begin);
    int error = 0;
    if (!file.ReadAt(begin, chunk.data(), length, &error)) return std::nullopt;
    if (const char* found = FindLast(std::string_view(chunk.data(), length), needle)) {
      return begin + static_cast<std::uint64_t>(found - chunk.data());
    }
    searched_from = begin;
  }
  return std::nullopt;
}

// The region after the last start marker: exactly kInstallInfoRegionSize
// bytes, directly followed by the end marker. Anything else is not a block the
// download service stamped, and is not read at all.
bool FindRegion(std::string_view bytes, std::string_view* region) {
  const std::string start = InstallInfoStartMarker();
  const std::string end = InstallInfoEndMarker();
  const char* last = FindLast(bytes, start);
  if (last == nullptr) return false;
  const std::string_view rest = bytes.substr(static_cast<std::size_t>(last - bytes.data()) + start.size());
  if (rest.size() < kInstallInfoRegionSize + end.size() || rest.substr(kInstallInfoRegionSize, end.size()) != end) {
    LogRefusedBlock(rest, end);
    return false;
  }
  *region = rest.substr(0, kInstallInfoRegionSize);
  return true;
}

}  // namespace

std::size_t JsonNestingDepth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::string InstallInfoStartMarker() { return Unmask(kMaskedStart); }
std::string InstallInfoEndMarker() { return Unmask(kMaskedEnd); }

bool ParseEmbeddedInstallInfo(std::string_view file_bytes, EmbeddedInstallInfo* info) {
  *info = EmbeddedInstallInfo();
  std::string_view region;
  if (!FindRegion(file_bytes, &region)) return false;
  const std::string_view payload = TrimPayload(region.substr(0, region.find('\0')));
  // The JSON reader recurses once per level; a payload that nests deeper than
  // any install information could is refused before it gets there.
  if (payload.empty() || JsonNestingDepth(payload) > kMaxInstallInfoJsonDepth) return false;
  try {
    std::istringstream stream{std::string(payload)};
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(stream, tree);
    EmbeddedInstallInfo parsed;
    parsed.key = tree.get<std::string>("key", "");
    parsed.yuid = tree.get<std::string>("yuid", "");
    parsed.date = tree.get<std::string>("date", "");
    parsed.src = tree.get<std::string>("src", "");
    parsed.open_url_after_install = tree.get<std::string>("open_url_after_install", "");
    *info = std::move(parsed);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadEmbeddedInstallInfoFromFile(const std::string& path, EmbeddedInstallInfo* info) {
  *info = EmbeddedInstallInfo();
  ReadOnlyFile file;
  std::uint64_t size = 0;
  int error = 0;
  if (!file.Open(path, &error) || !file.Size(&size, &error) || size > kMaxProgramFileSize) {
    return false;
  }
  const std::optional<std::uint64_t> start = FindLastInFile(file, size, InstallInfoStartMarker());
  if (!start) return false;
  // From the last start marker on: the block, or what the refusal's log line measures.
  std::string tail(static_cast<std::size_t>(size - *start), '\0');
  if (!file.ReadAt(*start, tail.data(), tail.size(), &error)) return false;
  return ParseEmbeddedInstallInfo(tail, info);
}

bool ReadEmbeddedInstallInfo(EmbeddedInstallInfo* info) {
  return ReadEmbeddedInstallInfoFromFile(GetModulePath(), info);
}

}  // namespace parlevox
