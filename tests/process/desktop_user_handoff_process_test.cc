// The built program's silent installation handing over as the desktop user
// (-userpid): run by an ordinary user for a process of that same user, and a
// hand-off that cannot start, against the HTTPS distribution test server and
// the signed stand-in installer. The session manager is a stand-in that
// fails as systemd-run does where no user service manager runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process_launcher.h"
#include "platform/system_info.h"
#include "support/installation_environment.h"
#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/test_signing.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

constexpr uid_t kNobody = 65534;

class DesktopUserHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.server().ServeFile(installation_.installer());
    environment()["LANGUAGE"] = "en";
    // A "systemd-run" that finds no bus, and notes that it was asked.
    const std::string bin = home().root() + "/bin";
    fs::create_directories(bin);
    WriteFileText(bin + "/systemd-run", "#!/bin/sh\necho asked >> '" + tool_record_ +
                                            "'\necho 'Failed to connect to bus: No such file or directory' >&2\n"
                                            "exit 1\n");
    fs::permissions(bin + "/systemd-run", fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    const char* path = std::getenv("PATH");
    environment()["PATH"] = bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }
  void TearDown() override {
    for (const int pid : user_processes_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  TempHome& home() { return installation_.home(); }
  std::map<std::string, std::string>& environment() { return installation_.environment(); }
  std::string Log() { return ReadFileText(home().log_path()); }
  std::string InstalledApplication() { return home().data_home() + "/Zelvan.Parlevox.App/standin_app"; }

  // A long-running process of the user (as root: of nobody, given
  // everything of the temporary HOME), as a desktop session would have one.
  int UserProcess() {
    std::vector<std::string> argv = {"/bin/sleep", "300"};
    if (::geteuid() == 0) {
      // The trusted roots where the user can read them.
      const std::string roots = home().root() + "/roots.pem";
      fs::copy_file(TestSigningRoots(), roots);
      std::string settings = installation_.server().SettingsText();
      settings.replace(settings.find(TestSigningRoots()), TestSigningRoots().size(), roots);
      WriteFileText(environment()["PARLEVOX_SETUP_SETTINGS"], settings);
      // The programs too: the build may lie where the user cannot enter (a clone under /root).
      fs::copy_file(BuiltProgram("ParlevoxSetup"), program_);
      const std::string application = home().root() + "/standin_app";
      fs::copy_file(BuiltProgram("standins/standin_app"), application);
      environment()["STANDIN_APP_SOURCE"] = application;
      for (const auto& entry : fs::recursive_directory_iterator(home().root())) {
        if (entry.path().string().rfind(home().hklm_dir(), 0) != 0) ::chown(entry.path().c_str(), kNobody, kNobody);
      }
      ::chown(home().root().c_str(), kNobody, kNobody);
      fs::permissions(home().root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sleep", "300"};
    }
    int error = 0;
    const int pid = SpawnProcess(argv[0], {argv.begin() + 1, argv.end()}, SpawnOptions{}, &error);
    EXPECT_GT(pid, 0) << error;
    user_processes_.push_back(pid);
    // Until the sleeper runs, /proc still shows the chain before it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ProcessExecutablePath(pid) != "/usr/bin/sleep" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return pid;
  }
  // The program, as the user of UserProcess when that is another.
  ProcessResult RunAsUser(const Arguments& arguments) {
    Arguments argv = {BuiltProgram("ParlevoxSetup")};
    if (::geteuid() == 0) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, environment());
  }

  InstallationEnvironment installation_;
  const std::string tool_record_ = home().root() + "/session-manager.record";
  // The program as another user runs it: a copy in the temporary HOME's root.
  const std::string program_ = home().root() + "/ParlevoxSetup";
  std::vector<int> user_processes_;
};

// An ordinary user (no rights to become anyone else, no user service manager)
// installs for a process of their own: the application starts, signed in.
TEST_F(DesktopUserHandOffTest, AnOrdinaryUserHandsOverToTheirOwnSessionDirectly) {
  const int user_process = UserProcess();
  const ProcessResult run =
      RunAsUser({"-silent", "-launchharbor", "-userpid", std::to_string(user_process), "-settoken", "t"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto runs = WaitForStandinRuns(environment()["STANDIN_APP_RECORD"], 1);
  ASSERT_EQ(runs.size(), 1u) << Log();
  EXPECT_EQ(runs[0], (Arguments{InstalledApplication(), "-settoken", "t", "-aftersetup"}));
  const std::string log = Log();
  EXPECT_NE(log.find("ACTION StartUsingPid finished using RunAsProcessUser ["), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(tool_record_)) << "the session manager was asked";
  EXPECT_EQ(run.err.find("could not be started"), std::string::npos) << run.err;
}

// The hand-off cannot start (the user process is gone and there is no
// session manager): the installation stays a success, but the run says so in
// its log with the reason, on stderr when silent, and in the terminal face.
TEST_F(DesktopUserHandOffTest, AHandOffThatCannotStartIsToldToTheUser) {
  int error = 0;
  const int gone = SpawnProcess("/bin/true", {}, SpawnOptions{}, &error);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const struct {
    const char* face;
    Arguments arguments;
    const char* shown;
  } cases[] = {
      {"silent",
       {"-silent", "-userpid", std::to_string(gone)},
       "Zelvan.Parlevox is installed, but it could not be started.\n"},
      {"terminal face",
       {"-userpid", std::to_string(gone)},
       "Zelvan.Parlevox installation wizard: Zelvan.Parlevox is installed, but it could not be started.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    fs::remove(tool_record_);
    Arguments argv = {BuiltProgram("ParlevoxSetup")};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProcessOptions options;
    options.environment = environment();
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    const ProcessResult run = RunProcess(argv, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;  // the installation itself succeeded
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
    // The session manager's complaint is in the log, not on the user's terminal.
    EXPECT_EQ(run.err.find("Failed to connect to bus"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(tool_record_));
    const std::string log = Log();
    EXPECT_NE(log.find("IShellDispatch2.ShellExecute failed. Error code: 1\\n"
                       "[Failed to connect to bus: No such file or directory]]\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("SetupManager: StartUsingPid failed.\r\n"), std::string::npos) << log;
  }
  EXPECT_FALSE(fs::exists(environment()["STANDIN_APP_RECORD"]));
}

}  // namespace
}  // namespace parlevox::testing
