#include "installation/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/logging.h"
#include "log/log_file.h"
#include "platform/system_folders.h"
#include "support/fake_windows_versions.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/standin_record.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// The processes whose parent is this process, with their state letter.
std::vector<std::pair<int, char>> ChildProcesses() {
  std::vector<std::pair<int, char>> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string stat = ReadFileText(entry.path().string() + "/stat");
    // The program's name stands in parentheses and may itself hold blanks or ')', so the fields
    // are counted from the last ')'. In "4321 (sh) S 77 ..." the state is two characters after it
    // and the parent's id four; text too short for that is skipped.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const char state = stat[close + 2];
    const int parent = std::atoi(stat.c_str() + close + 4);
    // atoi stops at the first blank, so on the whole text it gives the leading process id.
    if (parent == ::getpid()) children.emplace_back(std::atoi(stat.c_str()), state);
  }
  return children;
}

class LauncherTest : public ::testing::Test {
 protected:
  // The variable is set in the test's own process because the child gets its environment from
  // there.
  void SetUp() override {
    record_ = home_.root() + "/app.record";
    ::setenv("STANDIN_APP_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"STANDIN_APP_RECORD", "STANDIN_APP_EXIT_CODE", "STANDIN_APP_WAIT_FOR_FILE"}) {
      ::unsetenv(name);
    }
  }
  // Flushes first, so that the file holds what has been logged up to now. The text grows through a
  // test, so a search may also hit the lines of earlier starts.
  std::string Log() {
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }

  // home_ must stay the first member: the logger's path is built from it, and as members are
  // destroyed in reverse order the logger goes before the folder it writes to.
  TempHome home_;
  std::string record_;
  const std::string app_ = BuiltProgram("standins/standin_app");
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

TEST_F(LauncherTest, WaitsAndPassesEveryArgumentUnchanged) {
  // Arguments that a shell or careless quoting would change: an empty one, blanks, a substitution,
  // a line break, quotes, a trailing backslash, bytes that are not UTF-8, a wildcard. Were a shell
  // to expand the fourth, a file named "pwned" would appear in the current folder, which the end
  // of the test rules out.
  const std::vector<std::string> strange = {"-exit",       "",          "a b",           "$(touch pwned)", "; rm -rf x",
                                            "line\nbreak", "q\"uo\"te", "back\\slash\\", "\xff\xfe",       "*",
                                            "-settoken",   "tok en\"x"};
  struct Case {
    int exit_code;
    std::vector<std::string> arguments;
  };
  // 255 is the largest exit code a process can hand to its parent, so the cases reach both ends of
  // the range.
  const Case cases[] = {{0, {}}, {7, {"-aftersetup"}}, {255, strange}};
  std::size_t runs = 0;
  for (const Case& c : cases) {
    ::setenv("STANDIN_APP_EXIT_CODE", std::to_string(c.exit_code).c_str(), 1);
    SystemLauncher launcher(0);
    EXPECT_EQ(launcher.Start(app_, c.arguments, kLaunchWait), static_cast<std::uint32_t>(c.exit_code));
    const auto recorded = ReadStandinRecord(record_);
    // The record gathers the runs of the whole loop: it must grow by exactly one entry per start,
    // and the newest is the last.
    ASSERT_EQ(recorded.size(), ++runs);
    // The child's argument list begins with the program's path, then come the arguments as given.
    std::vector<std::string> expected = {app_};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(recorded.back(), expected);
    // The log keeps its own line structure, so compare up to the first line break.
    const std::string line = LoggedCommandLine(app_, c.arguments);
    // In the third case this cuts the text inside the sixth argument, after "line"; the other two
    // have no line break and stay whole.
    const std::string shown = line.substr(0, line.find('\n'));
    const std::string log = Log();
    const std::size_t finished = log.find("ACTION Finished [" + shown);
    ASSERT_NE(finished, std::string::npos) << log;
    // Searched from the finish entry onwards, because the exit code follows the rest of the
    // command line, which may run over further log lines.
    EXPECT_NE(log.find("]: " + std::to_string(c.exit_code) + "\r\n", finished), std::string::npos) << log;
  }
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(LauncherTest, LogsMaskedWindowsStyleCommandLineBeforeStarting) {
  SystemLauncher launcher(0);
  EXPECT_EQ(launcher.Start(app_, {"-settoken", "secret-token", "-exit"}, kLaunchWait), 0u);
  const std::string log = Log();
  // The path is quoted even without blanks, plain arguments are not, and the value after -settoken
  // gives way to a fixed "XXX", so not even its length shows.
  const std::string shown = "\"" + app_ + "\" -settoken \"XXX\" -exit";
  EXPECT_NE(log.find("ACTION Start [" + shown + "]\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ACTION Finished [" + shown + "]: 0\r\n"), std::string::npos) << log;
  EXPECT_LT(log.find("ACTION Start"), log.find("ACTION Finished"));
  EXPECT_EQ(log.find("secret-token"), std::string::npos) << log;
  // With no arguments the quoted path is still followed by a blank.
  EXPECT_EQ(LoggedCommandLine("/a b/app", {}), "\"/a b/app\" ");
}

TEST_F(LauncherTest, KilledProcessGivesMinusOne) {
  SystemLauncher launcher(0);
  // The shell kills itself, so there is no exit code to pass on. The result is -1 in 32 unsigned
  // bits, 0xFFFFFFFF, while the log writes it as -1.
  EXPECT_EQ(launcher.Start("/bin/sh", {"-c", "kill -KILL $$"}, kLaunchWait), 0xFFFFFFFFu);
  EXPECT_NE(Log().find("ACTION Finished [\"/bin/sh\" -c \"kill -KILL $$\"]: -1\r\n"), std::string::npos) << Log();
}

// What goes on beside a process runs while it is waited for: this one ends
// only once the callback has made its file; a start that fails calls nothing.
TEST_F(LauncherTest, TheStartedCallbackRunsWhileTheProcessIsWaitedFor) {
  const std::string made = home_.root() + "/made-while-waiting";
  int calls = 0;
  SystemLauncher launcher(0);
  // The shell below loops until this file exists, so a callback made only after the wait would
  // leave the start hanging. That "finished" is still absent shows the process has not ended yet.
  launcher.SetOnStarted([&] {
    ++calls;
    EXPECT_FALSE(fs::exists(home_.root() + "/finished"));
    WriteFileText(made, "");
  });
  EXPECT_EQ(launcher.Start(
                "/bin/sh",
                {"-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; touch \"$1\"", made, home_.root() + "/finished"},
                kLaunchWait),
            0u);
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(launcher.Start(home_.root() + "/missing", {}, kLaunchWait), LauncherException);
  // Still 1: the failed start just above did not reach the callback.
  EXPECT_EQ(calls, 1);
}

TEST_F(LauncherTest, ProcessThatCannotBeCreatedThrows) {
  const std::string plain_file = home_.root() + "/not-executable";
  WriteFileText(plain_file, "#!/bin/sh\nexit 0\n");
  // Mode 0644 has no execute bit for anyone, so even root is refused with EACCES.
  fs::permissions(plain_file, static_cast<fs::perms>(0644));
  struct Case {
    std::string path;
    int error;
  };
  // A folder is refused like a file without the execute bit, and an empty path counts as missing.
  // The system's own error number must reach the message: for ENOENT, which is 2, it ends in
  // "error 2".
  const Case cases[] = {
      {home_.root() + "/missing", ENOENT}, {plain_file, EACCES}, {home_.root(), EACCES}, {"", ENOENT}};
  for (const Case& c : cases) {
    SystemLauncher launcher(0);
    try {
      launcher.Start(c.path, {"-x"}, kLaunchWait);
      ADD_FAILURE() << "no exception for " << c.path;
    } catch (const LauncherException& failure) {
      EXPECT_STREQ(failure.what(), ("ACTION CreateProcessW(...) failed with error " + std::to_string(c.error)).c_str());
      EXPECT_STREQ(failure.ClassName(), "LauncherException");
    }
    // The start is logged before it is tried, so the line is there although nothing ran.
    EXPECT_NE(Log().find("ACTION Start [\"" + c.path + "\" -x]"), std::string::npos);
  }
}

TEST_F(LauncherTest, WithoutWaitReturnsAtOnceAndLeavesNoZombie) {
  const std::string release = home_.root() + "/release";
  ::setenv("STANDIN_APP_WAIT_FOR_FILE", release.c_str(), 1);
  ::setenv("STANDIN_APP_EXIT_CODE", "9", 1);
  SystemLauncher launcher(0);
  // Without the wait bit the result is 0 whatever the process does later; its exit code 9 is not
  // reported.
  EXPECT_EQ(launcher.Start(app_, {"-exit"}, 0), 0u);
  // The application is still running, waiting for the release file.
  ASSERT_EQ(WaitForStandinRuns(record_, 1).size(), 1u);
  const auto running = ChildProcesses();
  // Exactly one child also means that the launcher keeps no helper process of its own beside the
  // application.
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running.front().second, 'Z');
  WriteFileText(release, "");
  // Once it ends it is reaped: no child, not even a zombie, stays behind.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The limit of 60 s matters only on failure; otherwise the loop ends at the first look that
  // finds no child.
  while (!ChildProcesses().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ChildProcesses().empty());
  // Nobody waited for the result, so the log has no finish entry even after the process was
  // reaped.
  EXPECT_EQ(Log().find("ACTION Finished"), std::string::npos);
}

TEST_F(LauncherTest, ChildGetsEnvironmentAndFolderButNotOurDescriptorsOrSignals) {
  const std::string folder = home_.root() + "/work folder";
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  ::setenv("PARLEVOX_PROBE", "value with blanks", 1);
  // A descriptor without close-on-exec, an ignored and a blocked signal.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // dup2 gives a descriptor without close-on-exec, and the fixed number 100 lets the script look
  // for it by name in /proc.
  ASSERT_EQ(::dup2(leaked, 100), 100);
  // Ignored signals and the blocked mask survive an exec, so a child would inherit both unless the
  // launcher resets them before the program runs.
  struct sigaction ignore {};
  struct sigaction saved_action {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ignore, &saved_action);
  sigset_t block;
  sigset_t saved_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &block, &saved_mask);

  // Writes five lines to $1: the variable, the folder, "leaked" or "closed", then SigBlk and
  // SigIgn. The two masks come in the order of /proc's status file, and the reads below depend on
  // it.
  const std::string script =
      "{ printf '%s\\n' \"$PARLEVOX_PROBE\"; pwd; "
      "if [ -e /proc/$$/fd/100 ]; then echo leaked; else echo closed; fi; "
      "while read -r name value; do case $name in SigBlk:|SigIgn:) echo \"$name $value\";; esac; "
      "done < /proc/$$/status; } > \"$1\"";
  // Only shell built-ins above: a forked helper would see the shell's mask while it forks.
  // Both ways of starting: by path, and from the program's open file.
  SystemLauncher launcher(0);
  ReadOnlyFile shell;
  int error = 0;
  ASSERT_TRUE(shell.Open("/bin/sh", &error)) << error;
  const std::string outs[] = {home_.root() + "/by-path.out", home_.root() + "/from-file.out"};
  // Both starts wait, so the two output files are complete before the process's own mask, action
  // and folder are put back.
  const std::uint32_t results[] = {
      launcher.Start("/bin/sh", {"-c", script, "sh", outs[0]}, kLaunchWait),
      launcher.StartFile(shell, {"-c", script, "sh", outs[1]}, kLaunchWait),
  };

  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGUSR1, &saved_action, nullptr);
  ::close(100);
  ::close(leaked);
  ::unsetenv("PARLEVOX_PROBE");
  fs::current_path(previous);

  // The checks come after the restoring, since a failed ASSERT leaves the test at once and would
  // skip it.
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(outs[way]);
    ASSERT_EQ(results[way], 0u);
    std::istringstream lines(ReadFileText(outs[way]));
    std::string probe, pwd, descriptor, ignored, blocked;
    std::getline(lines, probe);
    std::getline(lines, pwd);
    std::getline(lines, descriptor);
    std::getline(lines, blocked);
    std::getline(lines, ignored);
    EXPECT_EQ(probe, "value with blanks");
    EXPECT_EQ(pwd, folder);
    EXPECT_EQ(descriptor, "closed");
    ASSERT_EQ(blocked.rfind("SigBlk:", 0), 0u) << blocked;
    ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << ignored;
    // The seven characters of the label are cut off and the rest is read as hexadecimal. Signal n
    // is bit n - 1: where SIGUSR1 is 10, its bit is 9, or 0x200.
    const unsigned long long blocked_mask = std::stoull(blocked.substr(7), nullptr, 16);
    const unsigned long long ignored_mask = std::stoull(ignored.substr(7), nullptr, 16);
    EXPECT_EQ(blocked_mask & (1ull << (SIGUSR2 - 1)), 0u) << blocked;
    EXPECT_EQ(ignored_mask & (1ull << (SIGUSR1 - 1)), 0u) << ignored;
  }
}

// The open file runs, whatever its path names by then, under its path's name.
TEST_F(LauncherTest, StartFileRunsTheOpenFileNotWhatItsPathNamesNow) {
  const std::string path = home_.root() + "/program";
  fs::copy_file(app_, path);
  ReadOnlyFile program;
  int error = 0;
  ASSERT_TRUE(program.Open(path, &error)) << error;
  const std::string marker = home_.root() + "/replacement-ran";
  // Removing the name leaves the opened file alive behind its descriptor, and the script written
  // next is a different file. Writing without the removal would go to the very file that is open.
  fs::remove(path);
  WriteFileText(path, "#!/bin/sh\ntouch '" + marker + "'\n");
  fs::permissions(path, fs::perms::owner_all);
  SystemLauncher launcher(0);
  EXPECT_EQ(launcher.StartFile(program, {"-exit"}, kLaunchWait), 0u);
  // The first argument is still the path, although the program was started from the descriptor.
  EXPECT_EQ(ReadStandinRecord(record_), (std::vector<std::vector<std::string>>{{path, "-exit"}}));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NE(Log().find("ACTION Start [\"" + path + "\" -exit]\r\n"), std::string::npos) << Log();
}

TEST_F(LauncherTest, AnOpenFileThatCannotRunThrowsWithTheReason) {
  struct Case {
    const char* name;
    std::string bytes;
    fs::perms mode;
    int error;
  };
  // Three files that open well but that the system refuses to execute: no execute bit, content in
  // no known format, and a first line naming an interpreter that does not exist. The last gives
  // ENOENT although the file itself is there.
  const Case cases[] = {
      {"not executable", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write, EACCES},
      {"no program format", std::string(64, 'x'), fs::perms::owner_all, ENOEXEC},
      {"no such interpreter", "#!/nonexistent/shell\n", fs::perms::owner_all, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home_.root() + "/" + c.name;
    WriteFileText(path, c.bytes);
    fs::permissions(path, c.mode);
    ReadOnlyFile program;
    int error = 0;
    ASSERT_TRUE(program.Open(path, &error)) << error;
    SystemLauncher launcher(0);
    try {
      launcher.StartFile(program, {}, kLaunchWait);
      ADD_FAILURE() << "no exception";
    } catch (const LauncherException& failure) {
      EXPECT_STREQ(failure.what(), ("ACTION CreateProcessW(...) failed with error " + std::to_string(c.error)).c_str());
    }
  }
  EXPECT_TRUE(ChildProcesses().empty());  // a child whose start failed is reaped
  SystemLauncher launcher(0);
  // A file object on which nothing was opened must end in the same exception type, not in a start.
  EXPECT_THROW(launcher.StartFile(ReadOnlyFile(), {}, kLaunchWait), LauncherException);
}

TEST_F(LauncherTest, UserStartsWithoutUserArePlainStarts) {
  // With user process 0 there is no user to start for, so both calls take the plain path; the
  // third argument is the path StartSelfForUser runs.
  SystemLauncher self_launcher(0, SystemProcessLauncher(), app_);
  EXPECT_EQ(self_launcher.StartSelfForUser({"-startHarbor"}, kLaunchWait), 0u);
  EXPECT_EQ(self_launcher.StartForUser(app_, {"-exit"}, kLaunchWait), 0u);
  const auto recorded = ReadStandinRecord(record_);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0], (std::vector<std::string>{app_, "-startHarbor"}));
  EXPECT_EQ(recorded[1], (std::vector<std::string>{app_, "-exit"}));
  EXPECT_EQ(Log().find("StartUsingPid"), std::string::npos);
  EXPECT_EQ(SystemLauncher(0).module_path(), GetModulePath());
}

TEST_F(LauncherTest, DesktopUserStartFailsOpenly) {
  // No process 4242 to take the identity of, no session manager to ask.
  ASSERT_NE(::kill(4242, 0), 0);
  // The helper's path does not exist, so this way of starting for the user cannot succeed either.
  auto desktop = MakeDesktopUserStart(home_.root() + "/no-systemd-run");
  SystemLauncher launcher(4242, SystemProcessLauncher(), *desktop, app_);
  for (int round = 0; round < 2; ++round) {
    try {
      if (round == 0) {
        launcher.StartSelfForUser({"-settoken", "secret-token"}, kLaunchWait);
      } else {
        launcher.StartForUser(app_, {"-settoken", "secret-token"}, kLaunchWait);
      }
      ADD_FAILURE() << "no exception";
    } catch (const LauncherSLException& failure) {
      EXPECT_STREQ(failure.what(), "StartUsingPid failed.");
      EXPECT_STREQ(failure.ClassName(), "LauncherSLException");
    }
  }
  const std::string log = Log();
  EXPECT_NE(log.find("ACTION StartUsingPid [\"" + app_ + "\" -settoken \"XXX\"]\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("RunProcessAsExplorerUser failed with error: [RunProcessAsExplorerUser failed: "
                     "GetShellDispatch() CoCreateInstance failed. Error code: 2\\n]\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret-token"), std::string::npos);
  // No record means the application did not run: a failed user start must not fall back to a plain
  // one.
  EXPECT_FALSE(fs::exists(record_));
}

// Stands in for the system to reach the paths real processes rarely take.
class FakeProcessLauncher : public ProcessLauncher {
 public:
  int Spawn(const std::string&, const std::vector<std::string>&, int* error) override {
    // Counted before the error check, so spawned includes the attempts that fail.
    ++spawned;
    if (spawn_error != 0) {
      *error = spawn_error;
      return -1;
    }
    // A made-up id; tests look for it in waited or detached to see what became of the process.
    return 4321;
  }
  // Takes the file's path and shares Spawn's counting and errors, so nothing is opened or run.
  int SpawnFromFile(const ReadOnlyFile& program, const std::vector<std::string>& arguments, int* error) override {
    return Spawn(program.path(), arguments, error);
  }
  int Wait(int pid) override {
    waited.push_back(pid);
    return wait_result;
  }
  void Detach(int pid) override { detached.push_back(pid); }

  int spawn_error = 0;
  int wait_result = 0;
  int spawned = 0;
  std::vector<int> waited;
  std::vector<int> detached;
};

// Before Windows Vista a user process is ignored and the start is a plain one.
TEST_F(LauncherTest, UserProcessIsIgnoredBeforeVista) {
  ASSERT_NE(::kill(4242, 0), 0);  // nobody to take the identity of: a user start fails
  auto desktop = MakeDesktopUserStart(home_.root() + "/no-systemd-run");
  const struct {
    const char* name;
    // The line falls between 5.2 and 6.0: below it the user process is ignored, from it on the
    // user start is tried. No version at all counts like the newer systems.
    std::optional<WindowsVersion> version;
    bool plain_start;
  } cases[] = {
      {"Windows XP", WindowsVersion{5, 1, 3, 2600}, true},
      {"Windows Server 2003", WindowsVersion{5, 2, 2, 3790}, true},
      {"Windows Vista", WindowsVersion{6, 0, 2, 6002}, false},
      {"Windows 10", WindowsVersion{10, 0, 0, 19045}, false},
      {"not Windows", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcessLauncher processes;
    const FakeWindowsVersions versions(c.version);
    SystemLauncher launcher(4242, processes, *desktop, "/self", versions);
    // The log goes on growing over the rounds, so each looks only at what it added. Otherwise the
    // plain start logged for Windows XP would still be found in the round for Windows Vista.
    const std::size_t log_size = Log().size();
    if (c.plain_start) {
      EXPECT_EQ(launcher.StartSelfForUser({"-startharbor"}, kLaunchWait), 0u);
      EXPECT_EQ(processes.spawned, 1);
      EXPECT_EQ(processes.waited, std::vector<int>{4321});
    } else {
      EXPECT_THROW(launcher.StartSelfForUser({"-startharbor"}, kLaunchWait), LauncherSLException);
      // The user start fails without touching the process layer.
      EXPECT_EQ(processes.spawned, 0);
    }
    const std::string lines = Log().substr(log_size);
    EXPECT_EQ(lines.find("ACTION Start [\"/self\" -startharbor]") != std::string::npos, c.plain_start) << lines;
    EXPECT_EQ(lines.find("ACTION StartUsingPid [\"/self\" -startharbor]") != std::string::npos, !c.plain_start)
        << lines;
  }
}

TEST_F(LauncherTest, FailedWaitAndSpawnErrorsReachTheCaller) {
  FakeProcessLauncher fake;
  fake.wait_result = -1;
  SystemLauncher launcher(0, fake, "/self");
  // A wait that fails gives the same result as a killed process: -1, seen here as 0xFFFFFFFF.
  EXPECT_EQ(launcher.Start("/app", {"-exit"}, kLaunchWait), 0xFFFFFFFFu);
  EXPECT_EQ(fake.waited, std::vector<int>{4321});
  EXPECT_NE(Log().find("ACTION Finished [\"/app\" -exit]: -1\r\n"), std::string::npos);

  // Bit 1 has no effect; without bit 0 the process is handed to the reaper.
  EXPECT_EQ(launcher.Start("/app", {}, 2), 0u);
  EXPECT_EQ(fake.detached, std::vector<int>{4321});
  EXPECT_EQ(fake.waited.size(), 1u);

  // From here on spawning fails, and the error number set here must come out in the exception's
  // text.
  fake.spawn_error = EMFILE;
  EXPECT_THROW(launcher.Start("/app", {}, kLaunchWait), LauncherException);
  try {
    launcher.StartSelfForUser({}, 0);
  } catch (const LauncherException& failure) {
    EXPECT_STREQ(failure.what(), ("ACTION CreateProcessW(...) failed with error " + std::to_string(EMFILE)).c_str());
  }
  // Two starts that succeeded and two that failed. The failed ones had no process to hand over, so
  // detached still holds one id, although the last call did not ask to wait.
  EXPECT_EQ(fake.spawned, 4);
  EXPECT_EQ(fake.detached.size(), 1u);
}

}  // namespace
}  // namespace parlevox::testing
