// Appends the blocks of a minidump file: each at an 8-byte boundary, with
// the stream directory kept until the header is written in front at the end.
// After the first failure nothing more is written. Async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crash/minidump_format.h"
#include "platform/crash_file.h"

namespace parlevox {

// The offset rounded up to the boundary every block starts at.
std::uint32_t MinidumpAligned(std::uint64_t offset);

// The size of a string record: its length field, the UTF-16 form of the text
// (an invalid UTF-8 byte as U+FFFD) and a terminating zero.
std::uint32_t MinidumpStringSize(std::string_view utf8);

class MinidumpAppender {
 public:
  static constexpr std::size_t kMaxStreams = 8;

  explicit MinidumpAppender(CrashFile* file) : file_(file) {}
  MinidumpAppender(const MinidumpAppender&) = delete;
  MinidumpAppender& operator=(const MinidumpAppender&) = delete;

  std::uint64_t position() const { return file_->size(); }

  minidump::LocationDescriptor Append(const void* data, std::size_t size);
  // Appends right after the previous block, for the entries of a list.
  void Continue(const void* data, std::size_t size) { ok_ = ok_ && file_->Write(data, size); }
  // This process's memory; unreadable pages as zeros.
  minidump::LocationDescriptor AppendMemory(std::uint64_t address, std::size_t size);
  // A list record: the entry count, then the entries.
  minidump::LocationDescriptor AppendList(const void* entries, std::uint32_t count, std::size_t entry_size);
  // A string record; its offset.
  std::uint32_t AppendString(std::string_view utf8);
  void AddStream(std::uint32_t type, minidump::LocationDescriptor where);
  // Fails the dump when the layout went astray.
  void Expect(std::uint64_t offset) { ok_ = ok_ && position() == offset; }
  // The directory, then the header in front of everything; true when the
  // whole dump was written.
  bool Finish();

 private:
  void Pad();

  CrashFile* file_;
  bool ok_ = true;
  minidump::Directory streams_[kMaxStreams];
  std::uint32_t stream_count_ = 0;
};

}  // namespace parlevox
