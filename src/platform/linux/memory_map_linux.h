// The process's own memory map and memory, read without allocating, for the
// crash snapshot. Only platform/linux/ includes this file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parlevox {

// One line of /proc/self/maps.
struct MappingLine {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t offset = 0;  // in the mapped file
  bool readable = false;
  bool executable = false;
  std::size_t path_offset = 0;  // the path (or "[stack]", empty for anonymous memory) inside the text
  std::size_t path_size = 0;
};

// Walks the lines of a memory map text.
class MappingLines {
 public:
  MappingLines(const char* text, std::size_t size) : text_(text), size_(size) {}
  // The next well-formed line; false at the end.
  bool Next(MappingLine* line);

 private:
  const char* text_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Reads /proc/self/maps into the buffer, cut after the last whole line when it
// does not fit. Its size; 0 when it cannot be read.
std::size_t ReadOwnMemoryMap(char* buffer, std::size_t capacity);

// Copies memory of this process; false, without faulting, when any of it is unreadable.
bool ReadOwnMemory(std::uint64_t address, void* buffer, std::size_t size);

// Whether an ELF file of this machine's class is mapped at base.
bool IsElfImageAt(std::uint64_t base);

// The GNU build id of the ELF file mapped at base into out; its size, 0 when
// it has none or it does not fit.
std::size_t ReadElfBuildId(std::uint64_t base, std::uint8_t* out, std::size_t capacity);

}  // namespace parlevox
