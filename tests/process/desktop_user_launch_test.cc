// Starting the hand-off as the desktop user: with another process's identity
// (as root), through a stand-in for the session manager, and finding the
// started process in two /proc snapshots.
#include "installation/desktop_user_launch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/logging.h"
#include "installation/launcher.h"
#include "log/log_file.h"
#include "platform/process_launcher.h"
#include "platform/system_info.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/scoped_main_logger.h"
#include "support/standin_record.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives canned answers for both ways of starting, so a test can present a failed step to
// RunAsProcessUser without provoking it in the system. A test sets the fields before the call.
class FakeDesktopUserStart : public DesktopUserStart {
 public:
  IdentityStartFailure failure;
  SessionStartResult session;
  int SpawnAsProcessUser(const std::string&, const std::vector<std::string>&, int, IdentityStartFailure* out) override {
    *out = failure;
    // No process is started here: -1 tells the caller to look at the failure that was just copied
    // out.
    return -1;
  }
  SessionStartResult StartInUserSession(const std::string&, const std::vector<std::string>&) override {
    return session;
  }
};

// The process id a pidfd refers to, from /proc/self/fdinfo.
int PidOfHandle(int handle) {
  // The kernel's fdinfo text for a pidfd has a line such as "Pid:", a tab and 1234. Adding 4 steps
  // over "Pid:", and atoi skips the tab before the digits. The result is -1 when the descriptor
  // has no such line.
  const std::string info = ReadFileText("/proc/self/fdinfo/" + std::to_string(handle));
  const std::size_t at = info.find("Pid:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 4);
}

// Runs argv[0] with the remaining elements as its arguments. The process is a child of the test,
// so the caller has to reap it. A failed start is recorded with EXPECT because ASSERT cannot be
// used in a function that returns a value.
int Spawn(const std::vector<std::string>& argv) {
  int error = 0;
  const int pid = SpawnProcess(argv[0], {argv.begin() + 1, argv.end()}, SpawnOptions{}, &error);
  EXPECT_GT(pid, 0) << error;
  return pid;
}

// Blocks until the child has ended, so a long sleeper must be killed first.
void Reap(int pid) { ::waitpid(pid, nullptr, 0); }

// A process id that belonged to a process that has ended.
int EndedProcessId() {
  // The child must be reaped before its id is handed out: an unreaped child stays as a zombie, and
  // its id would still be found in /proc.
  const int pid = Spawn({"/bin/true"});
  Reap(pid);
  return pid;
}

class DesktopUserLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stands in for systemd-run: records its arguments, starts the command after
    // "--" outside this process's children and returns once it has been executed.
    tool_ = home_.root() + "/fake-systemd-run";
    tool_record_ = home_.root() + "/tool.record";
    // The script drops its own options up to "--" and runs the rest in the background. It then
    // polls until the child's exe link equals the command's path, which means the exec has
    // happened. A child that is a zombie or already gone never reaches that state, so those two
    // cases leave the loop. The tests therefore have to pass a path without symbolic links.
    WriteFileText(tool_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + tool_record_ +
                             "'\n"
                             "while [ \"$1\" != \"--\" ]; do shift; done; shift\n"
                             "\"$@\" </dev/null >/dev/null 2>&1 &\n"
                             "child=$!\n"
                             "until [ \"$(readlink /proc/$child/exe)\" = \"$1\" ]; do\n"
                             "  case \"$(cut -d' ' -f3 /proc/$child/stat 2>/dev/null)\" in Z | '') break ;; esac\n"
                             "  sleep 0.01\n"
                             "done\n");
    fs::permissions(tool_, fs::perms::owner_all);
  }
  // Flushes first, so that lines still held by the logger are in the file when it is read. The
  // logger is given the path "run" and the text is found in "run.log".
  std::string Log() {
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }

  // Must stay the first member: the initialisers below build their paths from its root, and
  // members are destroyed in reverse order, so the logger and the variable go before the folder
  // does.
  TempHome home_;
  const std::string app_ = BuiltProgram("standins/standin_app");
  const std::string record_ = home_.root() + "/app.record";
  const std::string release_ = home_.root() + "/release";
  ScopedEnvironmentVariable record_variable_{"STANDIN_APP_RECORD", record_};
  std::string tool_;
  std::string tool_record_;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

TEST_F(DesktopUserLaunchTest, StartsWithTheIdentityAndEnvironmentOfTheUsersProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  // env, setpriv and sleep replace one another by exec, so the id returned here stays the same
  // through the whole chain. The result is a process of user and group 65534 with the extra group
  // 100 and MARKER as its only given variable.
  const int user_process = Spawn({"/usr/bin/env", "-i", "MARKER=desktop user", "/usr/bin/setpriv", "--reuid=65534",
                                  "--regid=65534", "--groups=100", "/bin/sleep", "120"});
  // Until the sleeper runs as the user, /proc still shows the root parts of the chain.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The link in /proc is resolved, so /bin/sleep shows as /usr/bin/sleep where /bin is a link to
  // /usr/bin. The deadline keeps a chain that fails from hanging the test.
  while (ProcessExecutablePath(user_process) != "/usr/bin/sleep" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const std::string shared = home_.root() + "/shared";
  fs::create_directories(shared);
  // User 65534 needs the execute right on the root folder to pass through it, and the write right
  // on the shared folder for the shell to create its output file.
  fs::permissions(home_.root(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(shared, fs::perms::all);
  const std::string out = shared + "/id";
  auto desktop = MakeDesktopUserStart(tool_);
  SystemLauncher launcher(user_process, SystemProcessLauncher(), *desktop, app_);
  // The shell takes what follows the script as $0 and $1 and ignores it. The token is there only
  // to show that it is masked in the log.
  const std::vector<std::string> script = {"-c", "echo $(id -u) $(id -g) $(id -G) \"$MARKER\" > '" + out + "'; exit 7",
                                           "-settoken", "secret"};
  EXPECT_EQ(launcher.StartForUser("/bin/sh", script, kLaunchWait), 7u);
  // id -G prints the main group first and then the extra one, so the four numbers are the user,
  // the group, and the pair 65534 100. The marker proves that the environment came from the user's
  // process, since this test never sets it in its own.
  EXPECT_EQ(ReadFileText(out), "65534 65534 65534 100 desktop user\n");
  const std::string shown = LoggedCommandLine("/bin/sh", script);
  EXPECT_EQ(shown.find("secret"), std::string::npos);
  const std::string log = Log();
  EXPECT_NE(log.find("ACTION StartUsingPid [" + shown + "]\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ACTION StartUsingPid finished using RunAsProcessUser [" + shown + "]: 7\r\n"), std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(tool_record_));
  ::kill(user_process, SIGKILL);
  Reap(user_process);
}

TEST_F(DesktopUserLaunchTest, FallsBackToTheSessionManagerAndWaitsForTheStartedProcess) {
  const int gone = EndedProcessId();
  // Keeps the application running until the release file appears, so the test can look at the log
  // while the launcher is still waiting.
  ScopedEnvironmentVariable wait_for("STANDIN_APP_WAIT_FOR_FILE", release_);
  ScopedEnvironmentVariable settings("PARLEVOX_SETUP_SETTINGS", home_.root() + "/settings.ini");
  // An unset variable must not be passed on: the expected tool arguments below have no --setenv
  // for XDG_STATE_HOME.
  ScopedEnvironmentVariable state("XDG_STATE_HOME", std::nullopt);
  auto desktop = MakeDesktopUserStart(tool_);
  SystemLauncher launcher(gone, SystemProcessLauncher(), *desktop, app_);
  std::uint32_t result = 0;
  // StartSelfForUser blocks until the application ends, so it runs in a thread while this one
  // checks the log and then writes the release file.
  std::thread starter([&] { result = launcher.StartSelfForUser({"-settoken", "secret", "-exit"}, kLaunchWait); });
  // The application runs; the launcher waits for it until it ends.
  ASSERT_EQ(WaitForStandinRuns(record_, 1).size(), 1u);
  std::this_thread::sleep_for(100ms);
  // The line has to be in the log before the application ends, so it reports the start and not the
  // end of the wait.
  EXPECT_FALSE(Log().find("finished using RunProcessAsExplorerUser") == std::string::npos);
  WriteFileText(release_, "");
  starter.join();
  EXPECT_EQ(result, 0xFFFFFFFFu);  // not a child: its exit code cannot be read
  EXPECT_EQ(ReadStandinRecord(record_).at(0), (std::vector<std::string>{app_, "-settoken", "secret", "-exit"}));
  // This run's settings and folders go with it into the session manager's environment.
  EXPECT_EQ(ReadFileText(tool_record_),
            "--user\n--quiet\n--collect\n--service-type=exec\n"
            "--setenv=PARLEVOX_SETUP_SETTINGS=" +
                home_.root() + "/settings.ini\n--setenv=XDG_DATA_HOME=" + home_.data_home() +
                "\n--setenv=XDG_CONFIG_HOME=" + home_.config_home() +
                "\n--setenv=XDG_CACHE_HOME=" + home_.cache_home() +
                "\n--setenv=XDG_RUNTIME_DIR=" + home_.runtime_dir() + "\n--\n" + app_ + "\n-settoken\nsecret\n-exit\n");
  const std::string log = Log();
  // The value after -settoken is replaced by a quoted XXX, while -exit stays as it is.
  const std::string shown = "\"" + app_ + "\" -settoken \"XXX\" -exit";
  const std::string first_way = "Can't open desktop shell process:  No such process (Error # 3 = 0x00000003)";
  EXPECT_NE(
      log.find("RunAsProcessUser failed with error: [" + first_way + "]. Trying to use RunProcessAsExplorerUser\r\n"),
      std::string::npos)
      << log;
  const std::string finished = "ACTION StartUsingPid finished using RunProcessAsExplorerUser [" + shown + "]: ";
  const std::size_t found = log.find(finished);
  ASSERT_NE(found, std::string::npos) << log;
  // The number after the colon is the handle found by comparing snapshots. When no wait is asked
  // for, the log has -1 in this place.
  EXPECT_GE(std::atoi(log.c_str() + found + finished.size()), 0) << log;  // a handle was found
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

// The user process is our own user's (an ordinary user's hand-off): the
// program starts at once, as the desktop would start it, with no session
// manager asked.
TEST_F(DesktopUserLaunchTest, AProcessOfOurOwnUserStartsTheProgramDirectly) {
  // The script writes four parts divided by "|": its folder, the marker, whether it leads its own
  // session, and its three streams. The session id is the sixth field of /proc/PID/stat, hence the
  // five skipped words before it.
  const std::string out = home_.root() + "/started";
  ScopedEnvironmentVariable marker("MARKER", "this run");
  auto desktop = MakeDesktopUserStart(tool_);
  SystemLauncher launcher(::getpid(), SystemProcessLauncher(), *desktop, app_);
  // Its folder, environment, session (the session id is its own process id) and standard streams.
  const std::vector<std::string> script = {
      "-c",
      "read -r _ _ _ _ _ session _ < /proc/$$/stat; "
      "echo \"$(pwd)|$MARKER|$((session == $$))|$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) "
      "$(readlink /proc/$$/fd/2)\" > '" +
          out + "'; exit 7",
      "-settoken", "secret"};
  // The program is a child on this way, so its real exit code 7 comes back, unlike the 0xFFFFFFFF
  // of the session manager's way.
  EXPECT_EQ(launcher.StartForUser("/bin/sh", script, kLaunchWait), 7u);
  EXPECT_EQ(ReadFileText(out), home_.home() + "|this run|1|/dev/null /dev/null /dev/null\n");
  const std::string shown = LoggedCommandLine("/bin/sh", script);
  EXPECT_NE(Log().find("ACTION StartUsingPid finished using RunAsProcessUser [" + shown + "]: 7\r\n"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(fs::exists(tool_record_));

  // Without waiting it runs on by itself.
  EXPECT_EQ(launcher.StartSelfForUser({"-exit"}, 0), 0u);
  EXPECT_EQ(WaitForStandinRuns(record_, 1).size(), 1u);
  EXPECT_FALSE(fs::exists(tool_record_));
}

// The user's process is gone, so the session manager is used, but without a wait no handle is
// searched for and the log ends in -1.
TEST_F(DesktopUserLaunchTest, WithoutWaitNothingIsLookedFor) {
  auto desktop = MakeDesktopUserStart(tool_);
  SystemLauncher launcher(EndedProcessId(), SystemProcessLauncher(), *desktop, app_);
  EXPECT_EQ(launcher.StartSelfForUser({"-exit"}, 0), 0u);
  EXPECT_EQ(WaitForStandinRuns(record_, 1).size(), 1u);
  EXPECT_NE(Log().find("finished using RunProcessAsExplorerUser [\"" + app_ + "\" -exit]: -1\r\n"), std::string::npos);
}

TEST_F(DesktopUserLaunchTest, BothWaysFailingThrowsWithTheirReasonsLogged) {
  const std::string refusing = home_.root() + "/refusing-tool";
  WriteFileText(refusing, "#!/bin/sh\nexit 1\n");
  fs::permissions(refusing, fs::perms::owner_all);
  // What systemd-run says where no user service manager runs (a container, an SSH login).
  const std::string no_bus = home_.root() + "/no-bus-tool";
  WriteFileText(no_bus, "#!/bin/sh\necho 'Failed to connect to bus: No such file or directory' >&2\nexit 1\n");
  fs::permissions(no_bus, fs::perms::owner_all);
  struct Case {
    std::string tool;
    std::string reason;
  };
  const Case cases[] = {
      {refusing, "RunProcessAsExplorerUser failed: IShellDispatch2.ShellExecute failed. Error code: 1\\n"},
      {no_bus,
       "RunProcessAsExplorerUser failed: IShellDispatch2.ShellExecute failed. Error code: 1\\n"
       "[Failed to connect to bus: No such file or directory]"},
      {home_.root() + "/no-such-tool",
       "RunProcessAsExplorerUser failed: GetShellDispatch() CoCreateInstance failed. "
       "Error code: 2\\n"},
  };
  for (const Case& c : cases) {
    auto desktop = MakeDesktopUserStart(c.tool);
    SystemLauncher launcher(EndedProcessId(), SystemProcessLauncher(), *desktop, app_);
    try {
      launcher.StartSelfForUser({"-settoken", "secret"}, kLaunchWait);
      ADD_FAILURE() << "no exception";
    } catch (const LauncherSLException& failure) {
      EXPECT_STREQ(failure.what(), "StartUsingPid failed.");
      EXPECT_STREQ(failure.ClassName(), "LauncherSLException");
    }
    const std::string log = Log();
    // The log grows over the cases, and the first reason is the beginning of the second. The
    // closing "]" in the searched text keeps the two apart.
    EXPECT_NE(log.find("RunProcessAsExplorerUser failed with error: [" + c.reason + "]\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(record_));
}

TEST(RunAsProcessUserTest, EachFailedStepHasItsText) {
  struct Case {
    IdentityStep step;
    int error;
    const char* text;
  };
  // The system errors appear in decimal and as eight hexadecimal digits: EACCES is 13 and so
  // 0x0000000d. The privilege step has a form of its own, with the bare code and a line break.
  const Case cases[] = {
      {IdentityStep::kPrivilege, EPERM, "AdjustTokenPrivileges failed for SeIncreaseQuotaPrivilege:  Error code: 1\n"},
      {IdentityStep::kOpenProcess, ESRCH,
       "Can't open desktop shell process:  No such process (Error # 3 = 0x00000003)"},
      {IdentityStep::kReadIdentity, EACCES,
       "Can't get process token of desktop shell:  Permission denied (Error # 13 = 0x0000000d)"},
      {IdentityStep::kSpawn, ENOENT,
       "CreateProcessWithTokenW failed:  No such file or directory (Error # 2 = 0x00000002)"},
  };
  for (const Case& c : cases) {
    FakeDesktopUserStart desktop;
    desktop.failure = {c.step, c.error};
    // Text already in the string must survive, because the reason is appended to it.
    std::string errors = "earlier; ";
    EXPECT_EQ(RunAsProcessUser(desktop, "/bin/true", {}, 42, &errors), -1);
    EXPECT_EQ(errors, std::string("earlier; ") + c.text);
  }
}

TEST(RunAsProcessUserTest, AProgramThatCannotRunFailsAtTheLastStep) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  std::string errors;
  // Our own process is a valid source of identity, so the earlier steps pass and the failing exec
  // is reported as ENOENT, not as the exit code of a started child.
  EXPECT_EQ(RunAsProcessUser(SystemDesktopUserStart(), "/no/such/program", {}, ::getpid(), &errors), -1);
  EXPECT_EQ(errors, "CreateProcessWithTokenW failed:  No such file or directory (Error # 2 = 0x00000002)");
}

TEST(CompareSnapshotsTest, FindsOnlyTheProcessThatAppearedInBetween) {
  TempHome home;
  // A copy of its own: the tests running beside this one start the built stand-in too.
  const std::string app = home.root() + "/standin_app";
  fs::copy_file(BuiltProgram("standins/standin_app"), app);
  ScopedEnvironmentVariable wait_for("STANDIN_APP_WAIT_FOR_FILE", home.root() + "/release");
  ScopedEnvironmentVariable exit_code("STANDIN_APP_EXIT_CODE", "5");
  // Runs the same program as the process looked for, so only its presence in the first snapshot
  // rules it out.
  const int earlier = Spawn({app});
  int error = 0;
  const auto before = TakeProcessSnapshot(&error);
  ASSERT_TRUE(before) << error;
  const int started = Spawn({app});
  // New since the first snapshot but another program, so only its path rules it out.
  const int other = Spawn({"/bin/sleep", "60"});
  // The new process shows its own executable once it has been executed.
  while (ProcessExecutablePath(started) != app) std::this_thread::sleep_for(5ms);
  const auto after = TakeProcessSnapshot(&error);
  ASSERT_TRUE(after);

  ScopedFd handle;
  std::string failure;
  ASSERT_TRUE(CompareSnapshotsAndFindProcessHandle(before, after, app, &handle, &failure)) << failure;
  ASSERT_TRUE(handle);
  EXPECT_EQ(PidOfHandle(handle.get()), started);
  // No new process of that program: found nothing, which is no failure.
  for (const auto& [first, path] : {std::pair{after, app}, std::pair{before, app + ".other"}}) {
    ScopedFd none;
    EXPECT_TRUE(CompareSnapshotsAndFindProcessHandle(first, after, path, &none, &failure)) << failure;
    EXPECT_FALSE(none);
  }
  for (const auto& [first, second, text] : {std::tuple{std::optional<ProcessSnapshot>(), after, "hSnapshotBefore"},
                                            std::tuple{before, std::optional<ProcessSnapshot>(), "hSnapshotAfter"}}) {
    ScopedFd none;
    // The earlier text is removed so that the exact comparison sees this call's message alone.
    failure.clear();
    EXPECT_FALSE(CompareSnapshotsAndFindProcessHandle(first, second, app, &none, &failure));
    EXPECT_EQ(failure, std::string("CompareSnapshotsAndFindProcessHandle failed: ") + text + " is not a valid handle");
  }

  // A child's exit code is read through the handle.
  WriteFileText(home.root() + "/release", "");
  // The exit code can be read here because the process is this test's own child.
  EXPECT_EQ(WaitForProcessHandle(handle.get()), 5);
  // The release file lets this one end by itself, while the sleeper has to be killed before it is
  // reaped.
  Reap(earlier);
  ::kill(other, SIGKILL);
  Reap(other);
}

// An entry names a process by its id together with its start time, since the system can give an id
// to a new process later.
TEST(CompareSnapshotsTest, AnEndedProcessGivesNoHandle) {
  int error = 0;
  const auto snapshot = TakeProcessSnapshot(&error);
  ASSERT_TRUE(snapshot);
  const auto self = std::find_if(snapshot->begin(), snapshot->end(),
                                 [](const ProcessEntry& entry) { return entry.pid == ::getpid(); });
  ASSERT_NE(self, snapshot->end());
  EXPECT_EQ(self->parent_pid, ::getppid());
  EXPECT_TRUE(OpenProcessHandle(*self, &error));
  ProcessEntry reused = *self;
  // With a start time one higher, the id still exists but the entry no longer matches, and the
  // answer is ESRCH, as if there were no such process.
  reused.start_time += 1;  // the same id, but another process
  EXPECT_FALSE(OpenProcessHandle(reused, &error));
  EXPECT_EQ(error, ESRCH);
  ProcessEntry ended{EndedProcessId(), 1, 0};
  EXPECT_FALSE(OpenProcessHandle(ended, &error));
}

}  // namespace
}  // namespace parlevox::testing
