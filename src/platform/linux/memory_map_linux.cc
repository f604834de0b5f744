/*
 * Walks the text of a memory map one line at a time and copies the process's own memory by
 * address. ReadOwnMemoryMap fills a caller's buffer with whole lines, which MappingLines::Next
 * then parses, leaving paths as positions inside that text. The text must therefore stay in place
 * as long as its parsed lines are used.
 */
#include "platform/linux/memory_map_linux.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "base/scoped_resource.h"

namespace parlevox {
namespace {

bool ReadHex(const char* text, std::size_t size, std::size_t* position, std::uint64_t* value) {
  const std::size_t begin = *position;
  std::uint64_t result = 0;
  for (; *position < size; ++*position) {
    const char c = text[*position];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    result = result << 4 | static_cast<std::uint64_t>(digit);
  }
  *value = result;
  // Sixteen hex digits fill 64 bits; a longer run would have shifted its top digits out, so it is
  // refused, as is an empty one.
  return *position > begin && *position - begin <= 16;
}

bool Expect(const char* text, std::size_t size, std::size_t* position, char c) {
  if (*position >= size || text[*position] != c) return false;
  ++*position;
  return true;
}

void SkipField(const char* text, std::size_t size, std::size_t* position) {
  while (*position < size && text[*position] == ' ') ++*position;
  while (*position < size && text[*position] != ' ' && text[*position] != '\n') ++*position;
}

}  // namespace

// A line: "start-end perms offset major:minor inode   path".
bool MappingLines::Next(MappingLine* line) {
  while (position_ < size_) {
    std::size_t line_end = position_;
    while (line_end < size_ && text_[line_end] != '\n') ++line_end;
    std::size_t p = position_;
    // Moved past the newline before parsing, so that a malformed line is skipped by continue and
    // the loop still advances.
    position_ = line_end + 1;
    MappingLine parsed;
    if (!ReadHex(text_, line_end, &p, &parsed.start) || !Expect(text_, line_end, &p, '-') ||
        !ReadHex(text_, line_end, &p, &parsed.end) || !Expect(text_, line_end, &p, ' ') || p + 4 > line_end) {
      continue;
    }
    parsed.readable = text_[p] == 'r';
    parsed.executable = text_[p + 2] == 'x';
    p += 4;
    if (!Expect(text_, line_end, &p, ' ') || !ReadHex(text_, line_end, &p, &parsed.offset)) continue;
    SkipField(text_, line_end, &p);  // device
    SkipField(text_, line_end, &p);  // inode
    while (p < line_end && text_[p] == ' ') ++p;
    // In "7f00-8000 r-xp 1000 08:01 42   /bin/x" at the start of the text, the path has offset 31
    // and size 6. A line without a path gets size 0.
    parsed.path_offset = p;
    parsed.path_size = line_end - p;
    *line = parsed;
    return true;
  }
  return false;
}

std::size_t ReadOwnMemoryMap(char* buffer, std::size_t capacity) {
  ScopedFd fd(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  std::size_t size = 0;
  // The kernel may hand the map over in pieces, so one read is not enough; reading goes on until
  // the end, an error or a full buffer.
  while (size < capacity) {
    const ssize_t got = ::read(fd.get(), buffer + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return size;
    size += static_cast<std::size_t>(got);
  }
  while (size > 0 && buffer[size - 1] != '\n') --size;  // full: keep whole lines only
  return size;
}

bool ReadOwnMemory(std::uint64_t address, void* buffer, std::size_t size) {
  iovec local{buffer, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // An unreadable address makes the call fail or copy less than asked, and both differ from size.
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace parlevox
