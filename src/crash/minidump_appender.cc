/*
 * Lays out a dump block by block in one CrashFile, whose size serves as the current position.
 * Append pads and tells where its block starts, Continue extends that block without padding, and
 * AddStream collects the directory. Finish writes the directory last and then overwrites the start
 * of the file with the header, so the caller must have reserved those bytes first. ok_ carries a
 * failure through to Finish, so callers need no checks in between.
 */
#include "crash/minidump_appender.h"

#include "base/text.h"
#include "platform/clock.h"

namespace parlevox {
namespace {

// Each UTF-8 sequence as one or two UTF-16 units; an invalid byte as U+FFFD.
template <typename Visit>
void ForEachUtf16Unit(std::string_view utf8, Visit visit) {
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t code_point = 0;
    const std::size_t length = DecodeUtf8Sequence(utf8, i, &code_point);
    // An invalid byte moves the index by one, so the loop always advances.
    i += length == 0 ? 1 : length;
    if (length == 0) code_point = 0xFFFD;
    // U+1F600 leaves 0xF600 after the subtraction, which gives the surrogates 0xD83D and 0xDE00.
    if (code_point >= 0x10000) {
      visit(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      visit(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    } else {
      visit(static_cast<char16_t>(code_point));
    }
  }
}

}  // namespace

std::uint32_t MinidumpAligned(std::uint64_t offset) {
  // 13 becomes 16, while 16 stays 16.
  return static_cast<std::uint32_t>((offset + 7) & ~std::uint64_t{7});
}

std::uint32_t MinidumpStringSize(std::string_view utf8) {
  std::uint32_t units = 0;
  ForEachUtf16Unit(utf8, [&units](char16_t) { ++units; });
  // "Hi" takes 4 + 4 + 2 = 10 bytes.
  return 4 + units * 2 + 2;
}

minidump::LocationDescriptor MinidumpAppender::Append(const void* data, std::size_t size) {
  Pad();
  // Taken after the padding and before the write, which moves the position.
  const minidump::LocationDescriptor where{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(position())};
  Continue(data, size);
  return where;
}

minidump::LocationDescriptor MinidumpAppender::AppendMemory(std::uint64_t address, std::size_t size) {
  Pad();
  const minidump::LocationDescriptor where{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(position())};
  ok_ = ok_ && file_->WriteMemory(address, size);
  return where;
}

minidump::LocationDescriptor MinidumpAppender::AppendList(const void* entries, std::uint32_t count,
                                                          std::size_t entry_size) {
  minidump::LocationDescriptor where = Append(&count, sizeof(count));
  // The location covers the count too: one entry of 48 bytes gives 52.
  Continue(entries, count * entry_size);
  where.data_size += static_cast<std::uint32_t>(count * entry_size);
  return where;
}

std::uint32_t MinidumpAppender::AppendString(std::string_view utf8) {
  // The length field counts neither itself (4 bytes) nor the terminator (2 bytes).
  const std::uint32_t bytes = MinidumpStringSize(utf8) - 6;
  const std::uint32_t rva = Append(&bytes, sizeof(bytes)).rva;
  char16_t chunk[128];
  std::size_t filled = 0;
  ForEachUtf16Unit(utf8, [&](char16_t unit) {
    chunk[filled++] = unit;
    // Emptying the chunk as soon as it is full keeps a slot free for the terminator.
    if (filled == sizeof(chunk) / sizeof(chunk[0])) {
      Continue(chunk, sizeof(chunk));
      filled = 0;
    }
  });
  chunk[filled++] = 0;
  Continue(chunk, filled * sizeof(char16_t));
  return rva;
}

void MinidumpAppender::AddStream(std::uint32_t type, minidump::LocationDescriptor where) {
  if (stream_count_ < kMaxStreams) streams_[stream_count_++] = minidump::Directory{type, where};
}

bool MinidumpAppender::Finish() {
  const minidump::LocationDescriptor directory = Append(streams_, stream_count_ * sizeof(minidump::Directory));
  minidump::Header header;
  header.stream_count = stream_count_;
  header.stream_directory_rva = directory.rva;
  header.time_date_stamp = static_cast<std::uint32_t>(CurrentUnixTime());
  // Offsets are stored in 32 bits, so a file that grew beyond that range counts as failed.
  ok_ = ok_ && position() <= UINT32_MAX && file_->WriteAt(0, &header, sizeof(header));
  return ok_;
}

void MinidumpAppender::Pad() {
  static constexpr std::uint8_t kZeros[8] = {};
  Continue(kZeros, MinidumpAligned(position()) - position());
}

}  // namespace parlevox
