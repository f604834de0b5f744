#include "startup/single_instance_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/runtime_folder.h"
#include "support/child_process.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

// Written out here instead of taken from the guard, so that a changed name fails these tests.
// Programs that use different names would not see each other.
constexpr char kIdentifier[] = "AD5D46F9-0C0F-4BC6-B5CE-5C76515EFC82";

class SingleInstanceGuardTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> ChildEnvironment(const std::string& session) const {
    std::map<std::string, std::string> variables = home_.environment();
    // Replaces any session id the home's environment may hold, so the child's session is the one
    // the test names.
    variables["XDG_SESSION_ID"] = session;
    return variables;
  }
  ProcessResult RunHolder(const std::string& session) const {
    return RunProcess({BuiltProgram("standins/guard_holder")}, ChildEnvironment(session));
  }

  TempHome home_;
  ScopedEnvironmentVariable session_{"XDG_SESSION_ID", "t1"};
};

TEST_F(SingleInstanceGuardTest, NameCarriesAUsableSessionIdOnly) {
  // An id of up to 64 characters is used as it is; 65 characters, a dot name, a slash or a control
  // character drop the session part altogether. An empty or unset variable is different: the
  // session id of the process, from getsid, takes its place.
  const struct {
    std::optional<std::string> session;
    std::string name;
  } cases[] = {
      {"1", std::string(kIdentifier) + "SessionId-1"},
      {"c2", std::string(kIdentifier) + "SessionId-c2"},
      {std::string(64, 'x'), std::string(kIdentifier) + "SessionId-" + std::string(64, 'x')},
      {std::string(65, 'x'), kIdentifier},
      {"..", kIdentifier},
      {".", kIdentifier},
      {"../../etc/x", kIdentifier},
      {"a/b", kIdentifier},
      {"a\tb", kIdentifier},
      {"a\nb", kIdentifier},
      {"", std::string(kIdentifier) + "SessionId-" + std::to_string(::getsid(0))},
      {std::nullopt, std::string(kIdentifier) + "SessionId-" + std::to_string(::getsid(0))},
  };
  for (const auto& c : cases) {
    const ScopedEnvironmentVariable session("XDG_SESSION_ID", c.session);
    EXPECT_EQ(SingleInstanceGuard::Name(), c.name) << c.session.value_or("(unset)");
  }
}

TEST_F(SingleInstanceGuardTest, TheLockFileLivesInTheRuntimeFolder) {
  EXPECT_EQ(RuntimeFolder(), home_.runtime_dir());
  SingleInstanceGuard guard;
  ASSERT_TRUE(guard.Acquire());
  EXPECT_TRUE(std::filesystem::is_regular_file(home_.runtime_dir() + "/" + kIdentifier + "SessionId-t1"));
}

// Without a runtime folder the guard lives in a folder of the user's own, not
// in /tmp, where another user could take its name first and make every
// wizard of this user exit with 2.
TEST_F(SingleInstanceGuardTest, WithoutARuntimeFolderTheUsersOwnFolderIsUsed) {
  const std::string own = home_.cache_home() + "/Zelvan/runtime";
  // A relative path is treated like an unset variable; otherwise the lock would depend on the
  // directory the program was started from.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("run/user"), std::optional<std::string>()}) {
    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(RuntimeFolder(), own);
    EXPECT_EQ(std::filesystem::status(own).permissions(), std::filesystem::perms::owner_all);
    SingleInstanceGuard guard;
    ASSERT_TRUE(guard.Acquire());
    EXPECT_TRUE(std::filesystem::is_regular_file(own + "/" + kIdentifier + "SessionId-t1"));
  }

  // A looser folder is tightened; a link or another user's folder is refused.
  const ScopedEnvironmentVariable unset("XDG_RUNTIME_DIR", std::nullopt);
  // Opens the folder to everyone, so the next call has to bring it back to access for the owner
  // alone.
  std::filesystem::permissions(own, std::filesystem::perms::all);
  EXPECT_EQ(RuntimeFolder(), own);
  EXPECT_EQ(std::filesystem::status(own).permissions(), std::filesystem::perms::owner_all);
  std::filesystem::remove_all(own);
  std::filesystem::create_directories(home_.root() + "/elsewhere");
  std::filesystem::create_directory_symlink(home_.root() + "/elsewhere", own);
  // An empty name means that no usable folder was found, and Acquire() then fails instead of
  // falling back to another place.
  EXPECT_EQ(RuntimeFolder(), "");
  SingleInstanceGuard guard;
  EXPECT_FALSE(guard.Acquire());
  // Only root may give a folder to another user, so this part is left out for ordinary users.
  if (::geteuid() == 0) {
    std::filesystem::remove(own);
    std::filesystem::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    EXPECT_EQ(RuntimeFolder(), "");
  }
}

TEST_F(SingleInstanceGuardTest, OneHolderPerSessionWithinAProcess) {
  SingleInstanceGuard first;
  SingleInstanceGuard second;
  EXPECT_TRUE(first.Acquire());
  EXPECT_TRUE(first.Acquire());  // holding it already
  EXPECT_FALSE(second.Acquire());
  first.Release();
  EXPECT_TRUE(second.Acquire());
  {
    SingleInstanceGuard scoped;
    // Released before scoped tries, since the guard is refused as long as any other object holds
    // it.
    second.Release();
    EXPECT_TRUE(scoped.Acquire());
  }  // released by the destructor
  EXPECT_TRUE(first.Acquire());
}

TEST_F(SingleInstanceGuardTest, AnotherProcessOfTheSessionIsRefusedAtOnce) {
  ChildProcess holder({BuiltProgram("standins/guard_holder"), "hold"}, ChildEnvironment("t1"));
  // ReadLine() waits for the holder's report, so the guard is certainly taken before the checks
  // begin.
  ASSERT_EQ(holder.ReadLine(), "acquired");

  SingleInstanceGuard guard;
  EXPECT_FALSE(guard.Acquire());
  const ProcessResult second = RunHolder("t1");
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.out, "busy\n");

  // Other sessions are not blocked.
  EXPECT_EQ(RunHolder("t2").exit_code, 0);
  // The fixture's session t1 is held by the child, so this process has to move to another session
  // to get a guard.
  const ScopedEnvironmentVariable other("XDG_SESSION_ID", "t3");
  SingleInstanceGuard other_session;
  EXPECT_TRUE(other_session.Acquire());
}

TEST_F(SingleInstanceGuardTest, AKilledHolderDoesNotBlockTheNextStart) {
  ChildProcess holder({BuiltProgram("standins/guard_holder"), "hold"}, ChildEnvironment("t1"));
  ASSERT_EQ(holder.ReadLine(), "acquired");
  // Shows that the holder really blocks others first; without this the success after the kill
  // would prove nothing.
  ASSERT_EQ(RunHolder("t1").exit_code, 2);
  holder.Kill();
  const ProcessResult next = RunHolder("t1");
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(next.out, "acquired\n");
  SingleInstanceGuard guard;
  EXPECT_TRUE(guard.Acquire());
}

TEST_F(SingleInstanceGuardTest, ProcessesStartedByTheHolderDoNotInheritTheGuard) {
  SingleInstanceGuard guard;
  ASSERT_TRUE(guard.Acquire());
  // A long-lived child, as the product installer or a browser would be.
  ChildProcess child({"/bin/sh", "-c", "echo started; exec sleep 60"});
  // The child was started while the guard was held and is now running, so it has had its chance to
  // inherit the lock. It sleeps on past the release, and a lock it shared would make the holder
  // below exit with 2.
  ASSERT_EQ(child.ReadLine(), "started");
  guard.Release();
  EXPECT_EQ(RunHolder("t1").exit_code, 0);
}

TEST_F(SingleInstanceGuardTest, AnUnusableRuntimeFolderCountsAsAnotherInstance) {
  // The lock file cannot be created under a missing folder. Acquire() returns false just as for a
  // busy guard, so a caller cannot tell the two apart by the result.
  const ScopedEnvironmentVariable missing("XDG_RUNTIME_DIR", home_.root() + "/no/such/folder");
  SingleInstanceGuard guard;
  EXPECT_FALSE(guard.Acquire());
}

}  // namespace
}  // namespace parlevox::testing
