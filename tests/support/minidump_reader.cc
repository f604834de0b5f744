/*
 * Parses a minidump held in memory, with every read going through the range check in Bytes. The
 * constructor validates the header and copies the directory, so later lookups by type work on
 * entries known to lie inside the file. Failures are thrown as std::runtime_error.
 */
#include "support/minidump_reader.h"

#include "base/text.h"
#include "support/process_runner.h"

namespace parlevox::testing {

MinidumpReader::MinidumpReader(std::string bytes) : bytes_(std::move(bytes)) {
  header_ = Read<minidump::Header>(0);
  if (header_.signature != minidump::kSignature) throw std::runtime_error("minidump: bad signature");
  // Only the low 16 bits hold the format version; the upper half is not compared.
  if ((header_.version & 0xFFFF) != minidump::kVersion) throw std::runtime_error("minidump: bad version");
  for (std::uint32_t i = 0; i < header_.stream_count; ++i) {
    const auto entry = Read<minidump::Directory>(header_.stream_directory_rva + i * sizeof(minidump::Directory));
    Bytes(entry.location);  // each stream lies inside the file
    streams_.push_back(entry);
  }
}

minidump::LocationDescriptor MinidumpReader::Stream(std::uint32_t type) const {
  std::optional<minidump::LocationDescriptor> found;
  for (const minidump::Directory& entry : streams_) {
    if (entry.stream_type != type) continue;
    if (found) throw std::runtime_error("minidump: stream " + std::to_string(type) + " twice");
    found = entry.location;
  }
  if (!found) throw std::runtime_error("minidump: no stream " + std::to_string(type));
  return *found;
}

std::string MinidumpReader::Bytes(std::uint64_t rva, std::uint64_t size) const {
  // Subtracting from the file size, once rva is known to be within it, avoids the overflow that
  // rva + size could have.
  if (rva > bytes_.size() || size > bytes_.size() - rva) throw std::runtime_error("minidump: record outside the file");
  return bytes_.substr(rva, size);
}

std::string MinidumpReader::String(std::uint32_t rva) const {
  const auto size = Read<std::uint32_t>(rva);
  if (size % 2 != 0) throw std::runtime_error("minidump: odd string size");
  // The stored size counts bytes without the terminator: "hi" has size 4, so 6 bytes are read,
  // giving three units of which the last must be 0.
  const std::string raw = Bytes(rva + 4, size + 2);
  std::vector<char16_t> units(raw.size() / 2);
  std::memcpy(units.data(), raw.data(), raw.size());
  if (units.back() != 0) throw std::runtime_error("minidump: string without terminator");
  units.pop_back();
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the increment of i skips the
      // second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      throw std::runtime_error("minidump: lone surrogate");
    }
    AppendUtf8(c, &text);
  }
  return text;
}

MinidumpReader ReadMinidumpFile(const std::string& path) { return MinidumpReader(ReadFileText(path)); }

}  // namespace parlevox::testing
