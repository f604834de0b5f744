/*
 * Writes minidumps from a crash snapshot filled by hand and reads them back to check each stream.
 * SetUp fills the snapshot, a test may change it, and Write then creates the file, closes it and
 * returns a reader on it. The module addresses are invented, but the stack range must be real
 * memory, because the writer copies the stack from there. The last tests cover memory that cannot
 * be read, a missing stack and files that cannot be written.
 */
#include "crash/minidump_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/minidump_reader.h"
#include "support/process_runner.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

// The two lines of /opt/prog form one module of 0x3000 bytes from 0x400000. The other path holds a
// two-byte and a four-byte UTF-8 character, the second of which needs a surrogate pair in UTF-16.
constexpr char kMemoryMap[] =
    "00400000-00402000 r-xp 00000000 08:01 1234 /opt/prog\n"
    "00402000-00403000 rw-p 00002000 08:01 1234 /opt/prog\n"
    "7f0000000000-7f0000010000 r-xp 00000000 08:01 99 /opt/Z\xC3\xBCrich \xF0\x9F\x98\x80/lib.so\n";
constexpr std::uint8_t kBuildId[20] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A snapshot as the platform would capture it, with the stack in a buffer of this test.
class MinidumpWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sized before its address goes into the snapshot; resizing it later could move the buffer and
    // leave rsp and stack_start pointing at freed memory.
    stack_.resize(3000);
    // The pattern repeats only after 256 bytes, so a copy that is shifted by a few bytes does not
    // compare equal.
    for (std::size_t i = 0; i < stack_.size(); ++i) stack_[i] = static_cast<std::uint8_t>(i * 7);
    CrashSnapshot& s = *snapshot_;
    s.system.processor_count = 4;
    s.system.processor_level = 6;
    std::copy_n("GenuineIntel", 12, reinterpret_cast<char*>(s.system.cpu_vendor));
    // The 27 characters include the closing NUL, unlike the 12 of the vendor above, which fill
    // their field without one.
    std::copy_n("Linux 6.1.0-test #1 x86_64", 27, s.system.os_text);
    s.system.os_major = 6, s.system.os_minor = 1, s.system.os_build = 0;
    s.process_id = 4242;
    // The thread is 4243 and the process 4242, so mixing them up would show.
    s.signal = CrashSignal{11, 1, 0xdead, 4243, nullptr};
    s.registers.rip = 0x401234;
    // Lies 128 bytes above stack_start, so a dump that began at rsp would be noticed.
    s.registers.rsp = reinterpret_cast<std::uint64_t>(stack_.data()) + 128;
    s.registers.rbp = 0x1111, s.registers.r15 = 0x1515, s.registers.eflags = 0x246, s.registers.cs = 0x33;
    s.registers.has_float_state = true;
    // The low byte comes first: 0x80 and 0x1f at offset 24 of the FXSAVE area read as 0x1f80.
    s.registers.float_state[24] = 0x80, s.registers.float_state[25] = 0x1f;  // MXCSR 0x1f80
    s.stack_start = reinterpret_cast<std::uint64_t>(stack_.data());
    s.stack_size = stack_.size();
    const std::string map = kMemoryMap;
    // Copied without a closing NUL; the size alone says where the text ends.
    std::copy(map.begin(), map.end(), s.memory_map);
    s.memory_map_size = map.size();
    AddModule(0x400000, 0x3000, "/opt/prog", kBuildId, sizeof(kBuildId));
    AddModule(0x7f0000000000, 0x10000, "/opt/Z\xC3\xBCrich \xF0\x9F\x98\x80/lib.so", nullptr, 0);
  }

  // Fills the next free module entry. The path must occur in kMemoryMap, because a module does not
  // hold its name but points into the map text.
  void AddModule(std::uint64_t base, std::uint64_t size, const std::string& path, const std::uint8_t* id,
                 std::size_t id_size) {
    CrashModule& module = snapshot_->modules[snapshot_->module_count++];
    module.base = base;
    module.size = size;
    // For /opt/prog this is 43, the length of "00400000-00402000 r-xp 00000000 08:01 1234 " before
    // it, and the size is 9.
    module.name_offset = static_cast<std::uint32_t>(std::string(kMemoryMap).find(path));
    module.name_size = static_cast<std::uint32_t>(path.size());
    // With a size of 0 nothing is copied, so a null id is allowed.
    std::copy_n(id, id_size, module.build_id);
    module.build_id_size = static_cast<std::uint32_t>(id_size);
  }

  // Can run once per test, since Create refuses a path that exists. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  MinidumpReader Write() {
    CrashFile file;
    EXPECT_TRUE(file.Create(path_.c_str()));
    EXPECT_TRUE(WriteMinidump(*snapshot_, &file));
    file.Close();
    return ReadMinidumpFile(path_);
  }

  // Declared before path_, whose initializer uses it; members are initialized in the order of
  // their declaration.
  TempHome home_;
  const std::string path_ = home_.root() + "/test.dmp";
  std::unique_ptr<CrashSnapshot> snapshot_ = std::make_unique<CrashSnapshot>();
  std::vector<std::uint8_t> stack_;
};

TEST_F(MinidumpWriterTest, DirectoryNamesEachStreamOnce) {
  const MinidumpReader dump = Write();
  // A multiset keeps duplicates, so a stream listed twice would fail the comparison.
  std::multiset<std::uint32_t> types;
  for (const auto& stream : dump.streams()) types.insert(stream.stream_type);
  EXPECT_EQ(types, (std::multiset<std::uint32_t>{3, 4, 5, 6, 7, 15, 0x47670009}));
  EXPECT_NE(dump.header().time_date_stamp, 0u);
}

TEST_F(MinidumpWriterTest, CrashingThreadHasItsContextAndStack) {
  const MinidumpReader dump = Write();
  const auto threads = dump.ReadList<minidump::Thread>(minidump::kThreadListStream);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].thread_id, 4243u);
  EXPECT_EQ(threads[0].stack.start_of_memory_range, snapshot_->stack_start);
  EXPECT_EQ(dump.Bytes(threads[0].stack.memory), std::string(stack_.begin(), stack_.end()));

  // The size is checked before the context is read as a structure.
  ASSERT_EQ(threads[0].thread_context.data_size, sizeof(minidump::ContextAmd64));
  const auto context = dump.Read<minidump::ContextAmd64>(threads[0].thread_context.rva);
  EXPECT_EQ(context.context_flags, 0x0010000Fu);  // control, integer, segments, floating point
  EXPECT_EQ(context.rip, 0x401234u);
  EXPECT_EQ(context.rsp, snapshot_->registers.rsp);
  EXPECT_EQ(context.rbp, 0x1111u);
  EXPECT_EQ(context.r15, 0x1515u);
  EXPECT_EQ(context.eflags, 0x246u);
  EXPECT_EQ(context.cs, 0x33);
  EXPECT_EQ(context.mx_csr, 0x1f80u);

  const auto memory = dump.ReadList<minidump::MemoryDescriptor>(minidump::kMemoryListStream);
  ASSERT_EQ(memory.size(), 1u);
  EXPECT_EQ(memory[0].start_of_memory_range, snapshot_->stack_start);
  // The memory list refers to the same bytes in the file as the thread does, so the stack is
  // stored once. The exception stream shares the thread's context in the same way below.
  EXPECT_EQ(memory[0].memory.rva, threads[0].stack.memory.rva);

  const auto exception = dump.Read<minidump::ExceptionStream>(dump.Stream(minidump::kExceptionStream).rva);
  EXPECT_EQ(exception.thread_id, 4243u);
  // The signal number serves as the exception code, and the signal's own code goes into the flags.
  EXPECT_EQ(exception.exception_record.exception_code, 11u);
  EXPECT_EQ(exception.exception_record.exception_flags, 1u);
  EXPECT_EQ(exception.exception_record.exception_address, 0xdeadu);
  EXPECT_EQ(exception.thread_context.rva, threads[0].thread_context.rva);
}

TEST_F(MinidumpWriterTest, ModulesCarryTheirPathsAndBuildIds) {
  const MinidumpReader dump = Write();
  const auto modules = dump.ReadList<minidump::Module>(minidump::kModuleListStream);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].base_of_image, 0x400000u);
  EXPECT_EQ(modules[0].size_of_image, 0x3000u);
  EXPECT_EQ(dump.String(modules[0].module_name_rva), "/opt/prog");
  // The record is four marker bytes and then the raw build ID, 24 bytes here.
  EXPECT_EQ(dump.Bytes(modules[0].cv_record),
            std::string("LEpB") + std::string(reinterpret_cast<const char*>(kBuildId), sizeof(kBuildId)));
  // A name beyond ASCII and the basic plane survives the UTF-16 form.
  EXPECT_EQ(dump.String(modules[1].module_name_rva), "/opt/Z\xC3\xBCrich \xF0\x9F\x98\x80/lib.so");
  // Without a build ID the record is left out altogether, marker included.
  EXPECT_EQ(modules[1].cv_record.data_size, 0u);
}

TEST_F(MinidumpWriterTest, SystemAndProcessFacts) {
  const MinidumpReader dump = Write();
  const minidump::LocationDescriptor where = dump.Stream(minidump::kSystemInfoStream);
  ASSERT_EQ(where.data_size, sizeof(minidump::SystemInfo));
  const auto system = dump.Read<minidump::SystemInfo>(where.rva);
  EXPECT_EQ(system.processor_architecture, 9);
  EXPECT_EQ(system.platform_id, 0x8201u);
  EXPECT_EQ(system.number_of_processors, 4);
  EXPECT_EQ(system.major_version, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(system.vendor_id), 12), "GenuineIntel");
  EXPECT_EQ(dump.String(system.csd_version_rva), "Linux 6.1.0-test #1 x86_64");

  const auto misc = dump.Read<minidump::MiscInfo>(dump.Stream(minidump::kMiscInfoStream).rva);
  EXPECT_EQ(misc.size_of_info, 24u);
  // Flag 1 says that the process ID is valid.
  EXPECT_EQ(misc.flags1, 1u);
  EXPECT_EQ(misc.process_id, 4242u);
  // The map is stored as plain text with no NUL added.
  EXPECT_EQ(dump.Bytes(dump.Stream(minidump::kLinuxMapsStream)), kMemoryMap);
}

TEST_F(MinidumpWriterTest, UnreadableStackPagesBecomeZerosAndTheLayoutHolds) {
  const long page = 4096;
  void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  std::fill_n(static_cast<std::uint8_t*>(pages), page, 0xAB);
  ASSERT_EQ(::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  // The range starts in the middle of the readable page and is one page long, so its first 2048
  // bytes can be read and the other 2048 lie in the protected page.
  snapshot_->stack_start = reinterpret_cast<std::uint64_t>(pages) + page / 2;
  snapshot_->stack_size = page;

  const MinidumpReader dump = Write();
  const auto threads = dump.ReadList<minidump::Thread>(minidump::kThreadListStream);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(dump.Bytes(threads[0].stack.memory), std::string(page / 2, '\xAB') + std::string(page / 2, '\0'));
  // The module list still reads correctly, so the failed part of the stack kept its full length in
  // the file and moved nothing.
  EXPECT_EQ(dump.ReadList<minidump::Module>(minidump::kModuleListStream).size(), 2u);
  ::munmap(pages, 2 * page);
}

TEST_F(MinidumpWriterTest, NoStackGivesAnEmptyMemoryList) {
  // The list stream is still there with no entries, and the thread is kept with an empty stack.
  snapshot_->stack_size = 0;
  const MinidumpReader dump = Write();
  EXPECT_TRUE(dump.ReadList<minidump::MemoryDescriptor>(minidump::kMemoryListStream).empty());
  EXPECT_EQ(dump.ReadList<minidump::Thread>(minidump::kThreadListStream)[0].stack.memory.data_size, 0u);
}

TEST_F(MinidumpWriterTest, AFileThatCannotGrowFails) {
  // A file size limit: writes past it fail (the signal it raises is ignored here).
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The stack alone has 3000 bytes, so 1000 cannot hold the dump. The hard limit is left as it
  // was, since an ordinary process could not raise it again.
  const rlimit small{1000, old_limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  CrashFile file;
  // Both results are kept and checked only after the limit and the handler are restored, so a
  // failure does not leave them in force for later tests.
  const bool created = file.Create(path_.c_str());
  const bool written = WriteMinidump(*snapshot_, &file);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(created);
  EXPECT_FALSE(written);
}

TEST_F(MinidumpWriterTest, AnExistingFileIsNotOverwritten) {
  WriteFileText(path_, "kept");
  CrashFile file;
  // Creation is exclusive: a taken name makes it fail without touching the contents.
  EXPECT_FALSE(file.Create(path_.c_str()));
  EXPECT_EQ(ReadFileText(path_), "kept");
}

}  // namespace
}  // namespace parlevox::testing
