/*
 * Turns a crash snapshot into the blocks and streams of a minidump. Blocks that others refer to
 * are mostly appended first, so that their offsets are known when the referring record is filled
 * in. The module list goes the other way: it precedes its names and build ids, with offsets
 * computed ahead. The helpers share one appender, which gathers their streams and remembers a
 * failure, so the result of Finish speaks for the whole dump.
 */
#include "crash/minidump_writer.h"

#include <cstring>
#include <string_view>

#include "crash/minidump_appender.h"
#include "crash/minidump_format.h"

namespace parlevox {
namespace {

using minidump::LocationDescriptor;

constexpr std::size_t kMxCsrOffset = 24;  // inside the FXSAVE area

minidump::ContextAmd64 MakeContext(const CrashRegisters& r) {
  minidump::ContextAmd64 context;
  // The debug registers are not filled in, so no flag announces them.
  context.context_flags = minidump::kContextControl | minidump::kContextInteger | minidump::kContextSegments;
  context.cs = r.cs, context.fs = r.fs, context.gs = r.gs, context.ss = r.ss;
  context.eflags = r.eflags;
  context.rax = r.rax, context.rcx = r.rcx, context.rdx = r.rdx, context.rbx = r.rbx;
  context.rsp = r.rsp, context.rbp = r.rbp, context.rsi = r.rsi, context.rdi = r.rdi;
  context.r8 = r.r8, context.r9 = r.r9, context.r10 = r.r10, context.r11 = r.r11;
  context.r12 = r.r12, context.r13 = r.r13, context.r14 = r.r14, context.r15 = r.r15;
  context.rip = r.rip;
  // Without a saved floating-point state the flag stays off, and a reader does not take the zeros
  // for register values.
  if (r.has_float_state) {
    context.context_flags |= minidump::kContextFloatingPoint;
    std::memcpy(context.float_save, r.float_state, sizeof(context.float_save));
    std::memcpy(&context.mx_csr, r.float_state + kMxCsrOffset, sizeof(context.mx_csr));
  }
  return context;
}

void AppendThreadAndException(const CrashSnapshot& snapshot, MinidumpAppender* out) {
  const minidump::ContextAmd64 context = MakeContext(snapshot.registers);
  // Stored once; the thread entry and the exception record both point to this block.
  const LocationDescriptor context_at = out->Append(&context, sizeof(context));
  minidump::MemoryDescriptor stack;
  stack.start_of_memory_range = snapshot.stack_start;
  // The snapshot holds just the range of the stack. The bytes are read from memory here, so this
  // has to run in the crashed process while that stack is still in place.
  stack.memory = out->AppendMemory(snapshot.stack_start, snapshot.stack_size);

  minidump::Thread thread;
  thread.thread_id = static_cast<std::uint32_t>(snapshot.signal.thread_id);
  thread.stack = stack;
  thread.thread_context = context_at;
  // The list has a single entry, the crashing thread.
  out->AddStream(minidump::kThreadListStream, out->AppendList(&thread, 1, sizeof(thread)));
  // The stack again as memory, where debuggers look for it: the same bytes, not a copy.
  out->AddStream(minidump::kMemoryListStream, out->AppendList(&stack, snapshot.stack_size == 0 ? 0 : 1, sizeof(stack)));

  minidump::ExceptionStream exception;
  exception.thread_id = thread.thread_id;
  exception.exception_record.exception_code = static_cast<std::uint32_t>(snapshot.signal.number);
  exception.exception_record.exception_flags = static_cast<std::uint32_t>(snapshot.signal.code);
  exception.exception_record.exception_address = snapshot.signal.address;
  exception.thread_context = context_at;
  out->AddStream(minidump::kExceptionStream, out->Append(&exception, sizeof(exception)));
}

std::string_view ModuleName(const CrashSnapshot& snapshot, const CrashModule& module) {
  // The name is a piece of the memory map's text, without a terminating zero, and is valid as long
  // as the snapshot is.
  return std::string_view(snapshot.memory_map + module.name_offset, module.name_size);
}

// The list first, then each module's name and build id in the same order, at
// offsets worked out in advance.
void AppendModules(const CrashSnapshot& snapshot, MinidumpAppender* out) {
  const auto count = static_cast<std::uint32_t>(snapshot.module_count);
  minidump::LocationDescriptor list = out->Append(&count, sizeof(count));
  // Counts the entries before they are written, because the loop adds them with Continue: two
  // modules give 4 + 2 * 108 = 220 bytes.
  list.data_size += count * static_cast<std::uint32_t>(sizeof(minidump::Module));
  // The first free offset after the list. With the list at 1000 and two modules it is 1220, so the
  // first name goes to 1224. A name of 10 ASCII characters takes 26 bytes and ends at 1250; a
  // build id of 20 bytes then goes to 1256, takes 24 with its signature and ends at 1280, where
  // the second name starts.
  std::uint64_t next = list.rva + list.data_size;
  for (std::size_t i = 0; i < snapshot.module_count; ++i) {
    const CrashModule& module = snapshot.modules[i];
    minidump::Module entry;
    entry.base_of_image = module.base;
    // The field has 32 bits, so a larger module is given the greatest size instead of a wrapped
    // one.
    entry.size_of_image = module.size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(module.size);
    entry.module_name_rva = MinidumpAligned(next);
    next = entry.module_name_rva + MinidumpStringSize(ModuleName(snapshot, module));
    if (module.build_id_size != 0) {
      entry.cv_record = LocationDescriptor{4 + module.build_id_size, MinidumpAligned(next)};
      next = entry.cv_record.rva + entry.cv_record.data_size;
    }
    // Entries must follow one another without gaps, and Append would pad, as 108 is no multiple of
    // 8.
    out->Continue(&entry, sizeof(entry));
  }
  out->AddStream(minidump::kModuleListStream, list);
  // Has to write the same blocks in the same order as the first loop laid them out, and skip the
  // same missing build ids, or the stored offsets point to the wrong data.
  for (std::size_t i = 0; i < snapshot.module_count; ++i) {
    const CrashModule& module = snapshot.modules[i];
    out->AppendString(ModuleName(snapshot, module));
    if (module.build_id_size == 0) continue;
    out->Append(&minidump::kCvSignatureElfBuildId, 4);
    out->Continue(module.build_id, module.build_id_size);
  }
  // Compares the computed end with the real one, so a mismatch between the two loops fails the
  // dump. With no modules, both are the end of the count.
  out->Expect(next);
}

void AppendSystemAndProcess(const CrashSnapshot& snapshot, MinidumpAppender* out) {
  const CrashSystemFacts& facts = snapshot.system;
  minidump::SystemInfo system;
  system.processor_architecture = minidump::kProcessorAmd64;
  system.processor_level = facts.processor_level;
  system.processor_revision = facts.processor_revision;
  system.number_of_processors = facts.processor_count;
  system.major_version = facts.os_major;
  system.minor_version = facts.os_minor;
  system.build_number = facts.os_build;
  system.platform_id = minidump::kPlatformLinux;
  // The text becomes a block of its own ahead of the record, which needs its offset.
  system.csd_version_rva = out->AppendString(facts.os_text);
  std::memcpy(system.vendor_id, facts.cpu_vendor, sizeof(system.vendor_id));
  system.version_information = facts.cpu_version;
  system.feature_information = facts.cpu_features;
  system.amd_extended_cpu_features = facts.cpu_amd_features;
  out->AddStream(minidump::kSystemInfoStream, out->Append(&system, sizeof(system)));

  minidump::MiscInfo misc;
  misc.flags1 = minidump::kMiscInfoProcessId;
  misc.process_id = snapshot.process_id;
  out->AddStream(minidump::kMiscInfoStream, out->Append(&misc, sizeof(misc)));
  // The map goes in as plain text, without a count or a terminator; the directory entry gives its
  // length.
  out->AddStream(minidump::kLinuxMapsStream, out->Append(snapshot.memory_map, snapshot.memory_map_size));
}

}  // namespace

bool WriteMinidump(const CrashSnapshot& snapshot, CrashFile* file) {
  MinidumpAppender out(file);
  // Reserves the first 32 bytes. Without them the registers would start at offset 0 and Finish
  // would write the header over them.
  const minidump::Header placeholder;
  out.Continue(&placeholder, sizeof(placeholder));
  AppendThreadAndException(snapshot, &out);
  AppendModules(snapshot, &out);
  AppendSystemAndProcess(snapshot, &out);
  return out.Finish();
}

}  // namespace parlevox
