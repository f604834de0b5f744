// The built program's run modes, driven as a user or another program would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/temp_home.h"
#include "support/zelvan_reg.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

class RunModesProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_ = home_.environment();
    record_ = home_.root() + "/app.record";
    environment_["STANDIN_APP_RECORD"] = record_;
    environment_["XDG_SESSION_ID"] = "test" + std::to_string(::getpid());
    // Install runs download from a port where nothing listens, and fail at
    // once: the pauses between their attempts are a few milliseconds.
    const std::string settings = home_.root() + "/settings.ini";
    WriteFileText(settings, "[distribution]\nbase_url = https://127.0.0.1:1/\nretry_pause_ms = 1\n");
    environment_["PARLEVOX_SETUP_SETTINGS"] = settings;
  }

  ProcessResult Setup(std::vector<std::string> arguments, const std::string& program = "") {
    arguments.insert(arguments.begin(), program.empty() ? BuiltProgram("ParlevoxSetup") : program);
    return RunProcess(arguments, environment_);
  }
  ProcessResult Reg(const std::vector<std::string>& arguments) { return RunZelvanReg(arguments, environment_); }
  void SetString(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_EQ(Reg({"add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"}).exit_code, 0);
  }
  // The data of a value as zelvan-reg shows it; nullopt when missing.
  std::optional<std::string> Query(const std::string& key, const std::string& name) {
    const ProcessResult result = Reg({"query", key, "/v", name});
    if (result.exit_code != 0) return std::nullopt;
    std::smatch match;
    if (!std::regex_search(result.out, match, std::regex("    " + name + "    REG_\\w+    (.*)\n"))) return "";
    return match[1];
  }
  void InstallApplication() { SetString(kProductKey, "TargetPath", BuiltProgram("standins/standin_app")); }
  std::vector<std::string> ApplicationArguments(std::size_t run) {
    const auto runs = WaitForStandinRuns(record_, run + 1);
    if (runs.size() <= run) return {"<not started>"};
    return std::vector<std::string>(runs[run].begin() + 1, runs[run].end());
  }

  TempHome home_;
  std::map<std::string, std::string> environment_;
  std::string record_;
};

TEST_F(RunModesProcessTest, PostInstallStartsTheInstalledApplication) {
  EXPECT_EQ(Setup({"-startHarbor"}).exit_code, 1);  // no TargetPath yet
  InstallApplication();
  EXPECT_EQ(Setup({"-startHarbor"}).exit_code, 0);
  EXPECT_EQ(ApplicationArguments(0), std::vector<std::string>{"-aftersetup"});
  EXPECT_EQ(Setup({"-STARTHARBOR", "/authorize"}).exit_code, 0);
  EXPECT_EQ(ApplicationArguments(1), (std::vector<std::string>{"-aftersetup", "-authorize"}));
}

// The window system, GLib and GIO (the desktop's proxy settings), with all
// they load, are loaded only by a run that needs them (the dynamic loader names
// each library it loads); libcurl is part of the program and never loaded.
TEST_F(RunModesProcessTest, ARunLoadsTheWindowSystemGlibAndGioOnlyWhenItNeedsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    bool loads_gtk;
    bool loads_glib;
    bool loads_gio;  // a request looks up its proxy
  };
  const Case cases[] = {
      {"nothing to show or send", {"-nosendtelemetry", "-startHarbor"}, {}, false, false, false},
      {"counts to send", {"-startHarbor"}, {}, false, true, true},  // to a proxy where nothing listens
      // The wizard with a display that cannot be opened: the window system is loaded to try,
      // then the terminal shows the download that fails.
      {"a wizard", {"-nosendtelemetry"}, {{"DISPLAY", ":65000"}}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.environment = environment_;
    options.environment["LD_DEBUG"] = "files";
    for (const auto& [name, value] : c.environment) options.environment[name] = value;
    if (c.environment.empty()) options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), BuiltProgram("ParlevoxSetup"));
    const ProcessResult result = RunProcess(arguments, options);
    EXPECT_NE(result.err.find("file=libc.so.6"), std::string::npos) << "the loader's lines are there";
    EXPECT_EQ(result.err.find("file=libgtk-3.so.0") != std::string::npos, c.loads_gtk);
    EXPECT_EQ(result.err.find("file=libglib-2.0.so.0") != std::string::npos, c.loads_glib);
    EXPECT_EQ(result.err.find("file=libcurl.so"), std::string::npos);
    EXPECT_EQ(result.err.find("file=libgio-2.0.so.0") != std::string::npos, c.loads_gio);
  }
}

TEST_F(RunModesProcessTest, TokenHandOverPassesTheTokenWithExit) {
  InstallApplication();
  EXPECT_EQ(Setup({"-retranslate", "-settoken", "t"}).exit_code, 0);
  EXPECT_EQ(ApplicationArguments(0), (std::vector<std::string>{"-settoken", "t", "-exit"}));
  EXPECT_EQ(ReadFileText(home_.log_path()).find("\"t\""), std::string::npos);
}

TEST_F(RunModesProcessTest, BrowserChannelAsUnprivilegedUserTouchesOnlyTheUsersValues) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  SetString("HKLM\\Software\\Zelvan\\Parlevox", "TempUpdateChannel", "stable");
  SetString(kProductKey, "SetupID", "42");
  // Everything of the temporary HOME belongs to the unprivileged user.
  for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
    if (entry.path().string().rfind(home_.hklm_dir(), 0) != 0) ::chown(entry.path().c_str(), 65534, 65534);
  }
  ::chown(home_.root().c_str(), 65534, 65534);
  fs::permissions(home_.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const ProcessResult run = RunProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                        BuiltProgram("ParlevoxSetup"), "-dstr", "browser", "-silent"},
                                       environment_);
  EXPECT_EQ(run.exit_code, 1) << run.err;  // nothing to download from
  const std::string date = Query(kProductKey, "SetupDDate").value_or("");
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << date;
  EXPECT_EQ(Query(kProductKey, "SetupSrc"), "Zelvan.Browser");
  EXPECT_EQ(Query(kProductKey, "SetupID"), std::nullopt);
  EXPECT_EQ(Query("HKLM\\Software\\Zelvan\\Parlevox", "TempUpdateChannel"), "stable");
}

TEST_F(RunModesProcessTest, SecondWizardInTheSameSessionExitsWithTwo) {
  // The holder says "acquired" once it has the guard; probing with a second
  // guard taker instead could take the guard from under a slow holder.
  ChildProcess holder({BuiltProgram("standins/guard_holder"), "hold"}, environment_);
  ASSERT_EQ(holder.ReadLine(), "acquired");
  const ProcessResult second = Setup({});
  EXPECT_EQ(second.exit_code, 2);
  const ProcessResult silent = Setup({"-silent"});
  EXPECT_EQ(silent.exit_code, 1);  // silent runs are not guarded (and fail only for want of a server)
  EXPECT_NE(ReadFileText(home_.log_path()).find("Downloading https://127.0.0.1:1/share/dist/"), std::string::npos);
  auto other_session = environment_;
  other_session["XDG_SESSION_ID"] = "other" + std::to_string(::getpid());
  EXPECT_EQ(RunProcess({BuiltProgram("ParlevoxSetup")}, other_session).exit_code, 1);

  holder.Kill();
  EXPECT_EQ(Setup({}).exit_code, 1);  // the killed holder's guard is gone
}

TEST_F(RunModesProcessTest, StampedProgramCopiesItsInstallInformation) {
  const std::string stamped = home_.root() + "/ParlevoxSetup";
  const std::string json = R"({"key":"k","yuid":123,"src":"s","date":"2026-01-02"})";
  ASSERT_EQ(RunProcess({BuiltProgram("zelvan-stamp"), BuiltProgram("ParlevoxSetup"), stamped, json}).exit_code, 0);
  InstallApplication();
  SetString(kProductKey, "ParentBrowserPath", "/usr/bin/chromium");
  // A configured application needs no code exchange.
  fs::create_directories(home_.data_home() + "/Zelvan/Zelvan.Harbor.2");
  WriteFileText(home_.data_home() + "/Zelvan/Zelvan.Harbor.2/config.xml", "<config/>");
  EXPECT_EQ(Setup({"-startHarbor"}, stamped).exit_code, 0);
  EXPECT_EQ(Query(kProductKey, "SetupID"), "123");
  EXPECT_EQ(Query(kProductKey, "SetupSrc"), "s");
  EXPECT_EQ(Query(kProductKey, "SetupDDate"), "2026-01-02");
  EXPECT_EQ(Query(kProductKey, "ParentBrowserPath"), std::nullopt);
  EXPECT_EQ(ApplicationArguments(0), std::vector<std::string>{"-aftersetup"});

  // An unstamped program clears what an earlier stamp left.
  EXPECT_EQ(Setup({"-startHarbor"}).exit_code, 0);
  EXPECT_EQ(Query(kProductKey, "SetupID"), std::nullopt);
  EXPECT_EQ(Query(kProductKey, "SetupSrc"), std::nullopt);
}

TEST_F(RunModesProcessTest, RunWithoutArgumentsCountsAStampedKey) {
  const std::string stamped = home_.root() + "/probe";
  ASSERT_EQ(RunProcess({BuiltProgram("zelvan-stamp"), BuiltProgram("standins/run_setup_probe"), stamped,
                        R"({"key":"k","yuid":123,"src":"s","date":"2026-01-02"})"})
                .exit_code,
            0);
  const ProcessResult bare = RunProcess({stamped}, environment_);
  EXPECT_NE(bare.out.find("78861=1\n"), std::string::npos) << bare.out;
  const ProcessResult with_option = RunProcess({stamped, "-nosendtelemetry"}, environment_);
  EXPECT_EQ(with_option.out.find("78861="), std::string::npos) << with_option.out;
  EXPECT_NE(with_option.out.find("nosend=1"), std::string::npos);
  const ProcessResult unstamped = RunProcess({BuiltProgram("standins/run_setup_probe")}, environment_);
  EXPECT_EQ(unstamped.out.find("78861="), std::string::npos) << unstamped.out;
}

TEST_F(RunModesProcessTest, StartFromABrowserRecordsItsPath) {
  const std::string chrome = home_.root() + "/opt/google/chrome/chrome";
  const std::string shell = home_.root() + "/bin/launcher";
  fs::create_directories(fs::path(chrome).parent_path());
  fs::create_directories(fs::path(shell).parent_path());
  fs::copy_file("/bin/bash", chrome);
  fs::copy_file("/bin/bash", shell);
  const std::string command = "'" + BuiltProgram("ParlevoxSetup") + "' -retranslate; true";
  EXPECT_EQ(RunProcess({chrome, "-c", command}, environment_).exit_code, 0);
  EXPECT_EQ(Query(kProductKey, "ParentBrowserPath"), chrome);
  // A start from another program leaves the recorded browser as it was.
  EXPECT_EQ(RunProcess({shell, "-c", command}, environment_).exit_code, 0);
  EXPECT_EQ(Query(kProductKey, "ParentBrowserPath"), chrome);
}

}  // namespace
}  // namespace parlevox::testing
