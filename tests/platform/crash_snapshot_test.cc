/*
 * Checks a crash snapshot taken from the live test thread, with no signal raised. Each test calls
 * Capture, which prepares the snapshot, fills a context with getcontext, wraps it in a made-up
 * SIGSEGV and has the snapshot captured from that. The tests then compare the result with what the
 * process can find out for itself: its registers and stack, its loaded files and their build ids,
 * and facts about the system.
 */
#include "platform/crash_snapshot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <ucontext.h>

#include <memory>
#include <regex>
#include <span>
#include <string>
#include <string_view>

#include "base/hex.h"
#include "platform/system_folders.h"
#include "support/process_runner.h"

namespace parlevox::testing {
namespace {

// The name is a slice of the kept memory map text, found by offset and length, so it has no
// terminator of its own. The copy stays valid without the snapshot.
std::string ModulePath(const CrashSnapshot& snapshot, const CrashModule& module) {
  return std::string(snapshot.memory_map + module.name_offset, module.name_size);
}

// The build id readelf finds in the file.
std::string BuildIdOnDisk(const std::string& path) {
  const ProcessResult result = RunProcess({"/usr/bin/readelf", "-n", path});
  std::smatch match;
  if (!std::regex_search(result.out, match, std::regex("Build ID: ([0-9a-f]+)"))) return {};
  return match[1];
}

// This thread's state as a signal handler would see it, taken with getcontext.
class CrashSnapshotTest : public ::testing::Test {
 protected:
  // The context is a member because signal_ points to it and a test compares its registers after
  // this returns.
  void Capture() {
    PrepareCrashSnapshot(snapshot_.get());
    ASSERT_EQ(::getcontext(&context_), 0);
    signal_ = CrashSignal{SIGSEGV, 1, 0x10, 777, &context_};
    CaptureCrashSnapshot(signal_, snapshot_.get());
  }

  ucontext_t context_{};
  CrashSignal signal_;
  std::unique_ptr<CrashSnapshot> snapshot_ = std::make_unique<CrashSnapshot>();
};

TEST_F(CrashSnapshotTest, RegistersAndStackOfTheThread) {
  int local = 0;
  Capture();
  const CrashSnapshot& s = *snapshot_;
  EXPECT_EQ(s.signal.thread_id, 777);
  EXPECT_EQ(s.process_id, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(s.registers.rsp, static_cast<std::uint64_t>(context_.uc_mcontext.gregs[REG_RSP]));
  EXPECT_EQ(s.registers.rip, static_cast<std::uint64_t>(context_.uc_mcontext.gregs[REG_RIP]));
  EXPECT_TRUE(s.registers.has_float_state);
  // The kept stack starts just below the stack pointer and holds this frame.
  EXPECT_EQ(s.stack_start, s.registers.rsp - 128);
  // More than 128 bytes means that the copy reaches past the stack pointer, not only up to it.
  EXPECT_GT(s.stack_size, 128u);
  EXPECT_LE(s.stack_size, kMaxCrashStackBytes);
  const auto local_address = reinterpret_cast<std::uint64_t>(&local);
  EXPECT_TRUE(local_address >= s.stack_start && local_address < s.stack_start + s.stack_size);
}

TEST_F(CrashSnapshotTest, ModulesAreTheLoadedProgramAndLibraries) {
  Capture();
  const CrashSnapshot& s = *snapshot_;
  ASSERT_GT(s.memory_map_size, 0u);
  // The kept text must end with a whole line.
  EXPECT_EQ(s.memory_map[s.memory_map_size - 1], '\n');
  const CrashModule* program = nullptr;
  const CrashModule* libc = nullptr;
  for (std::size_t i = 0; i < s.module_count; ++i) {
    const std::string path = ModulePath(s, s.modules[i]);
    // Map entries without a file, such as [stack] or [vdso], must not be listed as modules.
    EXPECT_EQ(path.front(), '/') << path;
    if (path == GetModulePath()) program = &s.modules[i];
    if (path.find("/libc.so.6") != std::string::npos) libc = &s.modules[i];
  }
  ASSERT_NE(program, nullptr);
  ASSERT_NE(libc, nullptr);
  // The program's code lies inside its module, and its build id is the file's.
  const auto code = reinterpret_cast<std::uint64_t>(&PrepareCrashSnapshot);
  EXPECT_TRUE(code >= program->base && code < program->base + program->size);
  EXPECT_EQ(HexEncode(std::span(program->build_id, program->build_id_size)), BuildIdOnDisk(GetModulePath()));
  EXPECT_EQ(HexEncode(std::span(libc->build_id, libc->build_id_size)), BuildIdOnDisk(ModulePath(s, *libc)));
}

TEST_F(CrashSnapshotTest, SystemFactsAreRead) {
  Capture();
  const CrashSystemFacts& facts = snapshot_->system;
  EXPECT_GE(facts.processor_count, 1);
  EXPECT_GE(facts.os_major, 2u);
  EXPECT_EQ(std::string_view(facts.os_text).substr(0, 6), "Linux ");
  EXPECT_NE(facts.cpu_vendor[0], 0u);
}

}  // namespace
}  // namespace parlevox::testing
