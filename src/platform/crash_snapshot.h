// The crashing thread and the process around it, gathered into fixed storage
// so that a signal handler can fill it without allocating.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/crash_signals.h"

namespace parlevox {

inline constexpr std::size_t kMaxCrashModules = 1024;
inline constexpr std::size_t kMaxBuildIdSize = 32;
inline constexpr std::size_t kMaxMemoryMapText = 512 * 1024;
// The innermost part of the crashing thread's stack that is kept.
inline constexpr std::size_t kMaxCrashStackBytes = 1024 * 1024;
inline constexpr std::size_t kMaxSystemText = 512;

// The interrupted thread's x86-64 registers.
struct CrashRegisters {
  std::uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
  std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  std::uint64_t rip = 0;
  std::uint32_t eflags = 0;
  std::uint16_t cs = 0, fs = 0, gs = 0, ss = 0;
  bool has_float_state = false;
  std::uint8_t float_state[512] = {};  // the FXSAVE area
};

// A file mapped with code in it: the program or a shared library.
struct CrashModule {
  std::uint64_t base = 0;         // where its first byte, the ELF header, is mapped
  std::uint64_t size = 0;         // up to the end of its last mapping
  std::uint32_t name_offset = 0;  // its path inside CrashSnapshot::memory_map
  std::uint32_t name_size = 0;
  std::uint8_t build_id[kMaxBuildIdSize] = {};
  std::uint32_t build_id_size = 0;  // 0 when it has none
};

// What stays the same for the life of the process, read before any crash.
struct CrashSystemFacts {
  std::uint16_t processor_level = 0;     // CPU family
  std::uint16_t processor_revision = 0;  // model << 8 | stepping
  std::uint8_t processor_count = 0;
  std::uint32_t cpu_vendor[3] = {};                        // CPUID 0: the vendor text in EBX, EDX, ECX order
  std::uint32_t cpu_version = 0;                           // CPUID 1: EAX
  std::uint32_t cpu_features = 0;                          // CPUID 1: EDX
  std::uint32_t cpu_amd_features = 0;                      // CPUID 0x80000001: EDX
  std::uint32_t os_major = 0, os_minor = 0, os_build = 0;  // from the kernel release
  char os_text[kMaxSystemText] = {};                       // kernel name, release, version and machine
};

struct CrashSnapshot {
  CrashSystemFacts system;
  std::uint32_t process_id = 0;
  CrashSignal signal;
  CrashRegisters registers;
  std::uint64_t stack_start = 0;  // the crashing thread's stack, from just below its stack pointer up
  std::uint64_t stack_size = 0;
  CrashModule modules[kMaxCrashModules];
  std::size_t module_count = 0;
  // The process's memory map in /proc's text form, cut at a line end when longer.
  char memory_map[kMaxMemoryMapText] = {};
  std::size_t memory_map_size = 0;
};

// Fills snapshot->system. Not async-signal-safe: call before any crash.
void PrepareCrashSnapshot(CrashSnapshot* snapshot);

// Fills everything else from the crashing thread's signal. Async-signal-safe;
// what cannot be read stays empty.
void CaptureCrashSnapshot(const CrashSignal& signal, CrashSnapshot* snapshot);

}  // namespace parlevox
