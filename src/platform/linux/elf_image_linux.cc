// The ELF facts a minidump names a module by, read from the mapped image.
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/memory_map_linux.h"

namespace parlevox {
namespace {

constexpr std::size_t kMaxProgramHeaders = 64;
// Both limits size stack buffers in ReadElfBuildId; whatever lies beyond them is not searched.
constexpr std::size_t kMaxNoteBytes = 4096;
constexpr char kGnuNoteName[] = "GNU";

// Rounds up to a multiple of four: 5 becomes 8, 4 stays 4.
std::size_t Align4(std::size_t value) { return (value + 3) & ~static_cast<std::size_t>(3); }

bool ReadHeader(std::uint64_t base, ElfW(Ehdr) * header) {
  return ReadOwnMemory(base, header, sizeof(*header)) && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
         header->e_ident[EI_CLASS] == ELFCLASS64;
}

// The build id from one note segment's bytes; 0 when it holds none.
std::size_t FindBuildIdNote(const std::uint8_t* notes, std::size_t size, std::uint8_t* out, std::size_t capacity) {
  std::size_t position = 0;
  while (position + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) note;
    std::memcpy(&note, notes + position, sizeof(note));
    const std::size_t name_at = position + sizeof(note);
    const std::size_t description_at = name_at + Align4(note.n_namesz);
    // Sizes come from the image, so they are checked before anything is read through them. A note
    // cut off at kMaxNoteBytes also ends the search here.
    if (note.n_namesz > size || note.n_descsz > size || description_at + note.n_descsz > size) return 0;
    // The name's size counts its terminating NUL, as sizeof does: 4 for "GNU".
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == sizeof(kGnuNoteName) &&
        std::memcmp(notes + name_at, kGnuNoteName, sizeof(kGnuNoteName)) == 0) {
      // An id that does not fit is refused whole, never shortened.
      if (note.n_descsz == 0 || note.n_descsz > capacity) return 0;
      std::memcpy(out, notes + description_at, note.n_descsz);
      return note.n_descsz;
    }
    // With a 12-byte header, a 4-byte name and a 20-byte description at position 0, the
    // description starts at 16 and the next note at 36.
    position = description_at + Align4(note.n_descsz);
  }
  return 0;
}

}  // namespace

bool IsElfImageAt(std::uint64_t base) {
  ElfW(Ehdr) header;
  return ReadHeader(base, &header);
}

std::size_t ReadElfBuildId(std::uint64_t base, std::uint8_t* out, std::size_t capacity) {
  ElfW(Ehdr) header;
  // The headers are read below as one array, which works only if the image's entry size matches
  // ours.
  if (!ReadHeader(base, &header) || header.e_phentsize != sizeof(ElfW(Phdr))) return 0;
  ElfW(Phdr) segments[kMaxProgramHeaders];
  const std::size_t count = header.e_phnum < kMaxProgramHeaders ? header.e_phnum : kMaxProgramHeaders;
  if (!ReadOwnMemory(base + header.e_phoff, segments, count * sizeof(ElfW(Phdr)))) return 0;
  // Segment addresses are relative to where the first loaded segment was meant to go.
  std::uint64_t load_bias = base;
  for (std::size_t i = 0; i < count; ++i) {
    // The segment at file offset 0 holds the ELF header, so it is the one mapped at base. Linked
    // at 0x400000 and found there, it gives a bias of 0; linked at 0, the bias is base.
    if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0) {
      load_bias = base - segments[i].p_vaddr;
      break;
    }
  }
  std::uint8_t notes[kMaxNoteBytes];
  for (std::size_t i = 0; i < count; ++i) {
    if (segments[i].p_type != PT_NOTE) continue;
    const std::size_t size = segments[i].p_filesz < kMaxNoteBytes ? segments[i].p_filesz : kMaxNoteBytes;
    // An unreadable segment is skipped, since a later one may still hold the id.
    if (!ReadOwnMemory(load_bias + segments[i].p_vaddr, notes, size)) continue;
    if (const std::size_t found = FindBuildIdNote(notes, size, out, capacity); found != 0) return found;
  }
  return 0;
}

}  // namespace parlevox
