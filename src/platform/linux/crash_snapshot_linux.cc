/*
 * Fills a crash snapshot in two phases. PrepareCrashSnapshot gathers processor and kernel facts
 * ahead of time, using calls such as snprintf that a signal handler must avoid.
 * CaptureCrashSnapshot then runs in the handler: it copies the registers, reads the process's
 * memory map as text into the snapshot, and walks that text once to find both the stack and the
 * loaded modules. The order matters, because the stack search needs the stack pointer and module
 * names are offsets into the map text.
 */
#include "platform/crash_snapshot.h"

#include <cpuid.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/memory_map_linux.h"

#ifndef __x86_64__
#error "the crash snapshot reads x86-64 registers"
#endif

namespace parlevox {
namespace {

// The x86-64 ABI lets a function use this much below its stack pointer.
constexpr std::uint64_t kRedZone = 128;

void ReadRegisters(const ucontext_t& context, CrashRegisters* out) {
  const greg_t* g = context.uc_mcontext.gregs;
  const auto r = [g](int index) { return static_cast<std::uint64_t>(g[index]); };
  out->rax = r(REG_RAX), out->rbx = r(REG_RBX), out->rcx = r(REG_RCX), out->rdx = r(REG_RDX);
  out->rsi = r(REG_RSI), out->rdi = r(REG_RDI), out->rbp = r(REG_RBP), out->rsp = r(REG_RSP);
  out->r8 = r(REG_R8), out->r9 = r(REG_R9), out->r10 = r(REG_R10), out->r11 = r(REG_R11);
  out->r12 = r(REG_R12), out->r13 = r(REG_R13), out->r14 = r(REG_R14), out->r15 = r(REG_R15);
  out->rip = r(REG_RIP);
  out->eflags = static_cast<std::uint32_t>(r(REG_EFL));
  // The kernel packs cs, gs, fs and ss into one word.
  const std::uint64_t segments = r(REG_CSGSFS);
  out->cs = static_cast<std::uint16_t>(segments);
  out->gs = static_cast<std::uint16_t>(segments >> 16);
  out->fs = static_cast<std::uint16_t>(segments >> 32);
  out->ss = static_cast<std::uint16_t>(segments >> 48);
  out->has_float_state = context.uc_mcontext.fpregs != nullptr;
  // Copies the 512-byte legacy area only; extended state that the kernel may store behind it is
  // not kept.
  if (out->has_float_state) std::memcpy(out->float_state, context.uc_mcontext.fpregs, sizeof(out->float_state));
}

bool SamePath(const CrashSnapshot& snapshot, const CrashModule& module, const MappingLine& line) {
  return line.path_size == module.name_size &&
         std::memcmp(snapshot.memory_map + line.path_offset, snapshot.memory_map + module.name_offset,
                     line.path_size) == 0;
}

// Keeps the module when it is an ELF image with code in it.
void FinishModule(CrashSnapshot* snapshot, bool executable) {
  // The caller has already filled this slot in place. Advancing module_count is what keeps it; on
  // an early return the next candidate overwrites the slot. The caller also makes sure that the
  // slot lies inside the array.
  CrashModule& module = snapshot->modules[snapshot->module_count];
  if (!executable || !IsElfImageAt(module.base)) return;
  module.build_id_size = static_cast<std::uint32_t>(ReadElfBuildId(module.base, module.build_id, kMaxBuildIdSize));
  ++snapshot->module_count;
}

// The stack from just below the stack pointer up. After an overflow the
// stack pointer sits in the guard page: then the stack is the mapping above it.
void NoteStack(const MappingLine& line, std::uint64_t* guard_end, CrashSnapshot* snapshot) {
  const std::uint64_t stack_pointer = snapshot->registers.rsp;
  std::uint64_t start;
  if (stack_pointer >= line.start && stack_pointer < line.end) {
    // An unreadable mapping around the stack pointer is taken for the guard page. The map lists
    // addresses in ascending order, so the stack follows on a later line that starts exactly at
    // guard_end.
    if (!line.readable) {
      *guard_end = line.end;
      return;
    }
    // Includes the red zone but never reaches below the mapping: with the stack pointer 64 bytes
    // above line.start, the copy begins at line.start.
    start = stack_pointer - line.start >= kRedZone ? stack_pointer - kRedZone : line.start;
  } else if (line.start == *guard_end && line.readable) {
    start = line.start;
  } else {
    return;
  }
  snapshot->stack_start = start;
  // The stack grows downward, so cutting at the upper end drops the oldest frames and keeps the
  // innermost ones.
  snapshot->stack_size = line.end - start < kMaxCrashStackBytes ? line.end - start : kMaxCrashStackBytes;
}

// Modules from the map: a file's mapping at offset 0 starts one, later
// mappings of the same file extend it.
void FindModulesAndStack(CrashSnapshot* snapshot) {
  MappingLines lines(snapshot->memory_map, snapshot->memory_map_size);
  MappingLine line;
  CrashModule* open = nullptr;
  bool executable = false;
  std::uint64_t guard_end = 0;
  while (lines.Next(&line)) {
    // Comes before the path test because a thread's stack is usually an anonymous mapping without
    // a path.
    NoteStack(line, &guard_end, snapshot);
    if (line.path_size == 0) continue;
    if (open != nullptr && line.offset != 0 && SamePath(*snapshot, *open, line)) {
      // Measured from the base, so gaps between the file's mappings count too: base 0x1000 and a
      // last end of 0x5000 give 0x4000.
      open->size = line.end - open->base;
      // The code is often not in a file's first mapping, so one executable mapping anywhere is
      // enough.
      executable = executable || line.executable;
      continue;
    }
    if (open != nullptr) FinishModule(snapshot, executable);
    open = nullptr;
    // Goes on instead of stopping when the table is full, since the stack may still be further
    // down the map.
    if (snapshot->module_count == kMaxCrashModules) continue;
    // Entries such as [vdso] do not begin with a slash and are not files.
    if (line.offset != 0 || snapshot->memory_map[line.path_offset] != '/') continue;
    open = &snapshot->modules[snapshot->module_count];
    *open = CrashModule{};
    open->base = line.start;
    open->size = line.end - line.start;
    open->name_offset = static_cast<std::uint32_t>(line.path_offset);
    open->name_size = static_cast<std::uint32_t>(line.path_size);
    executable = line.executable;
  }
  // The last module has no following line that would close it.
  if (open != nullptr) FinishModule(snapshot, executable);
}

// Skips to the next run of digits and leaves *text behind it, so repeated calls on "6.8.0-45" give
// 6, 8, 0 and 45. At the end of the text it returns 0.
std::uint32_t NextNumber(const char** text) {
  while (**text != '\0' && (**text < '0' || **text > '9')) ++*text;
  std::uint32_t value = 0;
  while (**text >= '0' && **text <= '9') value = value * 10 + static_cast<std::uint32_t>(*(*text)++ - '0');
  return value;
}

void ReadProcessor(CrashSystemFacts* facts) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    facts->cpu_vendor[0] = ebx, facts->cpu_vendor[1] = edx, facts->cpu_vendor[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    facts->cpu_version = eax, facts->cpu_features = edx;
    std::uint32_t family = (eax >> 8) & 0xF;
    std::uint32_t model = (eax >> 4) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    // The extended model bits count only for these families. For EAX 0x906EA the family is 6, the
    // model 0xE becomes 0x9E, and with stepping 0xA the revision is 0x9E0A.
    if (family == 0x6 || family >= 0xF) model |= ((eax >> 16) & 0xF) << 4;
    facts->processor_level = static_cast<std::uint16_t>(family);
    facts->processor_revision = static_cast<std::uint16_t>(model << 8 | (eax & 0xF));
  }
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) facts->cpu_amd_features = edx;
  const long count = ::sysconf(_SC_NPROCESSORS_CONF);
  // The field has 8 bits, so larger counts are held at 255; a failed query (-1) counts as one
  // processor.
  facts->processor_count = static_cast<std::uint8_t>(count < 1 ? 1 : count > 255 ? 255 : count);
}

}  // namespace

void PrepareCrashSnapshot(CrashSnapshot* snapshot) {
  CrashSystemFacts& facts = snapshot->system;
  // Cleared first, so that a CPUID leaf or uname that fails leaves zeros.
  facts = CrashSystemFacts{};
  ReadProcessor(&facts);
  utsname names{};
  if (::uname(&names) != 0) return;
  std::snprintf(facts.os_text, sizeof(facts.os_text), "%s %s %s %s", names.sysname, names.release, names.version,
                names.machine);
  const char* release = names.release;
  facts.os_major = NextNumber(&release);
  facts.os_minor = NextNumber(&release);
  facts.os_build = NextNumber(&release);
}

void CaptureCrashSnapshot(const CrashSignal& signal, CrashSnapshot* snapshot) {
  snapshot->process_id = static_cast<std::uint32_t>(::getpid());
  snapshot->signal = signal;
  // Results of an earlier capture are reset, because the steps below write only what they find.
  snapshot->registers = CrashRegisters{};
  snapshot->stack_start = snapshot->stack_size = 0;
  snapshot->module_count = 0;
  if (signal.machine_context != nullptr) {
    ReadRegisters(*static_cast<const ucontext_t*>(signal.machine_context), &snapshot->registers);
  }
  snapshot->memory_map_size = ReadOwnMemoryMap(snapshot->memory_map, sizeof(snapshot->memory_map));
  FindModulesAndStack(snapshot);
}

}  // namespace parlevox
