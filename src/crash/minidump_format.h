// The records of the minidump file format ("MDMP") that the crash dump uses,
// laid out byte for byte as the format defines them: little-endian, packed to
// 4 bytes. x86-64 only.
#pragma once

#include <cstdint>

namespace parlevox::minidump {

// Stored little-endian, the bytes 4D 44 4D 50 give the letters in file order.
inline constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
inline constexpr std::uint32_t kVersion = 0xA793;

// The tag in a directory entry that tells a reader which record the stream's block holds.
enum StreamType : std::uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kMiscInfoStream = 15,
  kLinuxMapsStream = 0x47670009,  // the /proc/PID/maps text, as debuggers read it
};

inline constexpr std::uint16_t kProcessorAmd64 = 9;
inline constexpr std::uint32_t kPlatformLinux = 0x8201;
// The architecture bit. The flags below include it, so they can be combined freely: control,
// integer and segments together give 0x00100007, and floating point makes it 0x0010000F.
inline constexpr std::uint32_t kContextAmd64 = 0x00100000;
inline constexpr std::uint32_t kContextControl = kContextAmd64 | 0x1;
inline constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;
inline constexpr std::uint32_t kContextSegments = kContextAmd64 | 0x4;
inline constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;
// Set in MiscInfo::flags1 to mark process_id as filled in. The process times have a flag of their
// own, so they can stay zero.
inline constexpr std::uint32_t kMiscInfoProcessId = 0x1;
// Opens the record that Module::cv_record points to. The id has no length field: its size is the
// record's data_size less these 4 bytes.
inline constexpr std::uint32_t kCvSignatureElfBuildId = 0x4270454C;  // "BpEL": the ELF build id follows

#pragma pack(push, 4)

// Where a block lies in the file. The rva counts bytes from the start of the file and is not a
// memory address; a size and rva of 0 mean that there is no such block.
struct LocationDescriptor {
  std::uint32_t data_size = 0;
  std::uint32_t rva = 0;
};

struct Header {
  std::uint32_t signature = kSignature;
  std::uint32_t version = kVersion;
  std::uint32_t stream_count = 0;
  std::uint32_t stream_directory_rva = 0;
  std::uint32_t checksum = 0;
  std::uint32_t time_date_stamp = 0;
  std::uint64_t flags = 0;
};

struct Directory {
  std::uint32_t stream_type = 0;
  LocationDescriptor location;
};

// Ties an address range of the crashed process to the place in the file where its bytes were
// stored.
struct MemoryDescriptor {
  std::uint64_t start_of_memory_range = 0;
  LocationDescriptor memory;
};

// One entry of the thread list. The stack and the registers are separate blocks, reached through
// the two locations at the end.
struct Thread {
  std::uint32_t thread_id = 0;
  std::uint32_t suspend_count = 0;
  std::uint32_t priority_class = 0;
  std::uint32_t priority = 0;
  std::uint64_t teb = 0;
  MemoryDescriptor stack;
  LocationDescriptor thread_context;
};

// The x86-64 thread context (CONTEXT), 1232 bytes.
struct ContextAmd64 {
  std::uint64_t parameter_home[6] = {};
  // Tells a reader which register groups below hold values; a group without its flag is to be
  // ignored.
  std::uint32_t context_flags = 0;
  // The same value also lies inside float_save, so the two have to agree.
  std::uint32_t mx_csr = 0;
  std::uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
  std::uint32_t eflags = 0;
  std::uint64_t debug_registers[6] = {};  // dr0-dr3, dr6, dr7
  std::uint64_t rax = 0, rcx = 0, rdx = 0, rbx = 0, rsp = 0, rbp = 0, rsi = 0, rdi = 0;
  std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  std::uint64_t rip = 0;
  std::uint8_t float_save[512] = {};  // the FXSAVE area
  std::uint8_t vector_registers[26 * 16] = {};
  std::uint64_t vector_control = 0;
  std::uint64_t debug_control = 0;
  std::uint64_t last_branch_to_rip = 0, last_branch_from_rip = 0;
  std::uint64_t last_exception_to_rip = 0, last_exception_from_rip = 0;
};

struct FixedFileInfo {
  std::uint32_t fields[13] = {};  // VS_FIXEDFILEINFO, left empty
};

struct Module {
  std::uint64_t base_of_image = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t checksum = 0;
  std::uint32_t time_date_stamp = 0;
  std::uint32_t module_name_rva = 0;
  FixedFileInfo version_info;
  LocationDescriptor cv_record;
  LocationDescriptor misc_record;
  // Starts at offset 92, which is no multiple of 8. Without the 4-byte packing the compiler would
  // insert padding here and the record would grow from 108 to 112 bytes.
  std::uint64_t reserved[2] = {};
};

struct ExceptionRecord {
  std::uint32_t exception_code = 0;   // the signal number
  std::uint32_t exception_flags = 0;  // the signal's reason code
  std::uint64_t exception_record = 0;
  std::uint64_t exception_address = 0;
  // Counts the used entries of exception_information; 0 means that a reader takes none of them.
  std::uint32_t number_parameters = 0;
  std::uint32_t unused_alignment = 0;
  std::uint64_t exception_information[15] = {};
};

// The crashing thread's id leads to its entry in the thread list, and thread_context may point to
// the same block as that entry does.
struct ExceptionStream {
  std::uint32_t thread_id = 0;
  std::uint32_t alignment = 0;
  ExceptionRecord exception_record;
  LocationDescriptor thread_context;
};

struct SystemInfo {
  std::uint16_t processor_architecture = 0;
  std::uint16_t processor_level = 0;
  std::uint16_t processor_revision = 0;
  std::uint8_t number_of_processors = 0;
  std::uint8_t product_type = 0;
  std::uint32_t major_version = 0;
  std::uint32_t minor_version = 0;
  std::uint32_t build_number = 0;
  std::uint32_t platform_id = 0;
  std::uint32_t csd_version_rva = 0;
  std::uint16_t suite_mask = 0;
  std::uint16_t reserved2 = 0;
  std::uint32_t vendor_id[3] = {};
  std::uint32_t version_information = 0;
  std::uint32_t feature_information = 0;
  std::uint32_t amd_extended_cpu_features = 0;
};

struct MiscInfo {
  // Later forms of this record are longer, so a reader goes by this size to know which fields
  // exist.
  std::uint32_t size_of_info = sizeof(MiscInfo);
  std::uint32_t flags1 = 0;
  std::uint32_t process_id = 0;
  std::uint32_t process_create_time = 0;
  std::uint32_t process_user_time = 0;
  std::uint32_t process_kernel_time = 0;
};

#pragma pack(pop)

// These records are written to the file as raw memory, so a changed field or lost packing must
// stop the build rather than shift what a reader sees.
static_assert(sizeof(Header) == 32 && sizeof(Directory) == 12 && sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(Thread) == 48 && sizeof(ContextAmd64) == 1232 && sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168 && sizeof(SystemInfo) == 56 && sizeof(MiscInfo) == 24);

}  // namespace parlevox::minidump
