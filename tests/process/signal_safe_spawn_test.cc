/*
 * Checks starting a child process in two steps: Prepare takes the program's path and one extra
 * NAME=value variable, then Start returns the child's pid, or -1 if nothing is prepared.
 * WaitForExit waits for that pid up to a limit and reaps it. The probe program leaves its
 * arguments and its process state in two files, which are read after the wait. One object can be
 * prepared again, and the last Prepare decides what Start does.
 */
#include "platform/signal_safe_spawn.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/standin_record.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

class PreparedProcessTest : public ::testing::Test {
 protected:
  TempHome home_;
  const std::string record_ = home_.root() + "/record";
  const std::string state_ = home_.root() + "/state";
  ScopedEnvironmentVariable record_variable_{"CRASH_PROBE_RECORD", record_};
  ScopedEnvironmentVariable state_variable_{"CRASH_PROBE_STATE", state_};
  const std::string probe_ = BuiltProgram("standins/crash_probe");
};

TEST_F(PreparedProcessTest, StartsTheProgramAloneWithTheExtraVariable) {
  // A variable of the same name is replaced, not doubled.
  ScopedEnvironmentVariable old_value("PARLEVOX_REPORT_PROMPT", "7");
  PreparedProcess process;
  ASSERT_TRUE(process.Prepare(probe_, "PARLEVOX_REPORT_PROMPT=2"));
  // What a crash handler leaves behind must not reach the child.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGSEGV);
  sigaddset(&blocked, SIGTERM);
  sigset_t saved;
  // A blocked signal stays blocked across fork and exec, so without a reset the child's SigBlk
  // line would not be all zeros. The old mask returns right after Start, so the rest of the test
  // program runs as before.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &saved), 0);
  const int pid = process.Start();
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(PreparedProcess::WaitForExit(pid, 60000));

  EXPECT_EQ(ReadStandinRecord(record_), (std::vector<std::vector<std::string>>{{probe_}}));
  const std::string state = ReadFileText(state_);
  EXPECT_NE(state.find("SigBlk:\t0000000000000000\n"), std::string::npos) << state;
  EXPECT_NE(state.find("descriptors 0\n"), std::string::npos) << state;
  EXPECT_NE(state.find("variable unset\n"), std::string::npos) << state;
}

TEST_F(PreparedProcessTest, WaitGivesUpAfterItsTime) {
  const std::string release = home_.root() + "/release";
  ScopedEnvironmentVariable wait_for("STANDIN_APP_WAIT_FOR_FILE", release);
  PreparedProcess process;
  ASSERT_TRUE(process.Prepare(BuiltProgram("standins/standin_app"), "UNUSED=1"));
  const int pid = process.Start();
  ASSERT_GT(pid, 0);
  // Running out of time only returns false. The child is neither ended nor reaped, so the same pid
  // can be waited for again.
  EXPECT_FALSE(PreparedProcess::WaitForExit(pid, 50));
  WriteFileText(release, "");
  EXPECT_TRUE(PreparedProcess::WaitForExit(pid, 60000));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));  // reaped, not a zombie
}

// The failure stays in the child: Start still returns a pid, so a positive pid does not prove that
// the program runs.
TEST_F(PreparedProcessTest, AMissingProgramEndsTheChildOnly) {
  PreparedProcess process;
  ASSERT_TRUE(process.Prepare(home_.root() + "/absent", "A=1"));
  const int pid = process.Start();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(PreparedProcess::WaitForExit(pid, 60000));
}

TEST(PreparedProcessPrepareTest, RefusesWhatCannotBeStartedSafely) {
  PreparedProcess process;
  EXPECT_FALSE(process.IsPrepared());
  EXPECT_EQ(process.Start(), -1);
  EXPECT_FALSE(process.Prepare("", "A=1"));
  EXPECT_FALSE(process.Prepare("/bin/true", "no-equals"));
  EXPECT_FALSE(process.Prepare("/bin/true", "=value"));
  // A path of exactly kMaxPath characters is already too long.
  EXPECT_FALSE(process.Prepare(std::string(PreparedProcess::kMaxPath, 'x'), "A=1"));
  EXPECT_FALSE(process.Prepare("/bin/true", "A=" + std::string(300, 'v')));
  EXPECT_FALSE(process.IsPrepared());
  EXPECT_TRUE(process.Prepare("/bin/true", "A=1"));
  EXPECT_FALSE(process.Prepare("", "A=1"));  // a failed preparation leaves nothing to start
  EXPECT_EQ(process.Start(), -1);
}

}  // namespace
}  // namespace parlevox::testing
