#include "startup/run_setup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>

#include "base/logging.h"
#include "installation/launcher.h"
#include "log/log_file.h"
#include "platform/message_box.h"
#include "platform/windows_version.h"
#include "startup/single_instance_guard.h"
#include "support/fake_windows_versions.h"
#include "support/process_runner.h"
#include "support/recording_prompt.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_telemetry_collector.h"
#include "support/standin_record.h"
#include "support/temp_home.h"
#include "system/registry.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Stands in for both the silent and the wizard runner, so one runs list shows which mode was
// chosen and in what order. SetUp hands the same object to both service slots.
class FakeSetup : public SetupRunner, public WizardRunner {
 public:
  std::vector<std::string> runs;  // "silent" or "wizard", in order
  SetupParameters parameters;
  std::uint32_t result = 0;
  bool throws = false;                 // the run fails with an exception instead of a result
  std::optional<std::uint32_t> moved;  // the wizard moves to a terminal emulator with this exit code
  std::vector<std::string> moved_options;
  // Set while the move is being made: true means this process could still take the single-instance
  // guard, so RunSetup had not taken it before.
  bool guard_free_when_moved = false;
  std::uint32_t RunSilent(const SetupParameters& p) override { return Record("silent", p); }
  std::uint32_t RunWizard(const SetupParameters& p) override { return Record("wizard", p); }
  std::optional<std::uint32_t> MoveToTerminalEmulator(const std::vector<std::string>& options) override {
    moved_options = options;
    // The guard is a local, so it is gone again once the move returns and cannot stand in the way
    // of the run that follows.
    SingleInstanceGuard guard;
    guard_free_when_moved = guard.Acquire();
    return moved;
  }

 private:
  // Notes the run before throwing, so a run that fails with an exception still appears in runs and
  // can be told from one that never began.
  std::uint32_t Record(const char* mode, const SetupParameters& p) {
    runs.push_back(mode);
    parameters = p;
    if (throws) throw std::runtime_error("the window could not be made");
    return result;
  }
};

class FakeReport : public ReportUploader {
 public:
  std::vector<std::string> names;
  bool succeed = true;
  bool SendReportWithZipName(const std::string& name) override {
    names.push_back(name);
    return succeed;
  }
};

class FakeExchange : public CodeExchanger {
 public:
  std::vector<std::string> codes;
  std::string token;
  std::uint32_t outcome = 5;
  std::string ExchangeAuthorizationCode(const std::string& code, std::uint32_t* out) override {
    codes.push_back(code);
    *out = outcome;
    return token;
  }
};

// Each test gets its own home directory, fakes and telemetry. The registry strings written in a
// test stay for its later runs, and some cases build on that.
class RunSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = home_.root() + "/app.record";
    ::setenv("STANDIN_APP_RECORD", record_.c_str(), 1);
    services_.versions = &versions_;
    services_.prompt = &prompt_;
    services_.launcher = &launcher_;
    services_.report = &report_;
    services_.exchange = &exchange_;
    services_.setup = &setup_;
    services_.wizard = &setup_;
  }
  void TearDown() override { ::unsetenv("STANDIN_APP_RECORD"); }

  // Puts a program path in front, since RunSetup expects the list in argv form. no_send_ is reset
  // first so that a true value can only come from this run and not from an earlier one.
  std::uint32_t Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/ParlevoxSetup");
    no_send_ = false;
    return RunSetup(arguments, &no_send_, services_);
  }
  void InstallApplication() { WriteProductString("TargetPath", BuiltProgram("standins/standin_app")); }
  // Flushes before reading, because lines still held by the logger would be missing from the file.
  // The text covers all runs of the test so far, not just the last one.
  std::string Log() {
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }
  // An event that was never raised has no entry in the collector, so a missing entry reads as 0
  // and tests can assert absence in the same way as a count.
  std::uint32_t Count(const std::string& code) {
    const auto items = TelemetryCollector::Instance().Items();
    const auto found = items.find(code);
    return found == items.end() ? 0 : found->second->count;
  }
  // Keeps a value that cannot be read (nullopt) apart from one that is present, which the tests
  // for removed values depend on.
  std::optional<std::string> ProductString(const std::string& name) {
    std::string value;
    if (!ReadProductString(name, &value)) return std::nullopt;
    return value;
  }

  TempHome home_;
  std::string record_;
  FakeWindowsVersions versions_;
  RecordingPrompt prompt_;
  FakeSetup setup_;
  FakeReport report_;
  FakeExchange exchange_;
  SystemLauncher launcher_{0};
  RunServices services_;
  bool no_send_ = false;
  ScopedTelemetryCollector telemetry_;
  // Its path comes from home_, so home_ has to stay declared above it: members are built in
  // declaration order.
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

// The command-line rules, seen through what the run does.
TEST_F(RunSetupTest, CommandLineCases) {
  // A -userpid value that gives no usable number falls back to this process's own id, so both "0"
  // and "abc" expect it.
  const std::string own_pid = std::to_string(::getpid());
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> runs;  // the install runs made
    std::uint32_t exit_code;
    std::string token;
    std::int32_t wizard_mode;
    std::string user_pid;  // "" for 0
    std::string user_pid_text;
  };
  // Parsing stops at the first thing it does not know. In the fourth case "-bogus" comes before
  // "-settoken", so the token stays empty, yet the "-silent" read earlier still counts. A repeated
  // option keeps its last value, "second". "-userpid" followed by "-silent" does not swallow the
  // option: the id stays 0 and the silent run is made.
  const Case cases[] = {
      {{"/SILENT"}, {"silent"}, 0, "", 0, "", ""},
      {{"-silent"}, {"silent"}, 0, "", 0, "", ""},
      {{"--silent"}, {"wizard"}, 0, "", 0, "", ""},  // unknown option "-silent": the wizard runs
      {{"-silent", "-bogus", "-settoken", "tok"}, {"silent"}, 0, "", 0, "", ""},
      {{"-settoken", "first", "-settoken", "second", "-silent"}, {"silent"}, 0, "second", 0, "", ""},
      {{"-hidewizard", "-hidewizardcomplete"}, {"wizard"}, 0, "", 2, "", ""},
      {{"-hidewizard"}, {"wizard"}, 0, "", 1, "", ""},
      {{"-userpid", "0", "-silent"}, {"silent"}, 0, "", 0, own_pid, ""},
      {{"-userpid", "abc", "-silent"}, {"silent"}, 0, "", 0, own_pid, ""},
      {{"-userpid", "4242", "C:\\Some Dir\\", "-silent"}, {"silent"}, 0, "", 0, "4242", "C:\\Some Dir\\"},
      {{"-userpid", "-silent"}, {"silent"}, 0, "", 0, "", ""},
      {{"stray", "", "-silent", "dropped"}, {"silent"}, 0, "", 0, "", ""},
      {{"-install", "-uninstall", "-upgradeFromHarbor1", "-embedded", "x"}, {"wizard"}, 0, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    // The fixture lives through the whole loop, so what the previous case recorded has to go
    // before the next one.
    setup_.runs.clear();
    setup_.parameters = SetupParameters{};
    const std::string label = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(Run(c.arguments), c.exit_code) << label;
    EXPECT_EQ(setup_.runs, c.runs) << label;
    EXPECT_EQ(setup_.parameters.token, c.token) << label;
    EXPECT_EQ(setup_.parameters.wizard_mode, c.wizard_mode) << label;
    EXPECT_EQ(setup_.parameters.user_pid, c.user_pid.empty() ? 0 : std::stoi(c.user_pid)) << label;
    EXPECT_EQ(setup_.parameters.user_pid_text, c.user_pid_text) << label;
  }
}

// An empty -iid value is treated like a missing one: both give the identity, which is 32 letters F
// when there is no identity file. Only a non-empty value replaces it.
TEST_F(RunSetupTest, InstallationIdDefaultsToTheIdentity) {
  Run({"-silent"});
  EXPECT_EQ(setup_.parameters.iid, std::string(32, 'F'));  // no identity file
  Run({"-silent", "-iid", ""});
  EXPECT_EQ(setup_.parameters.iid, std::string(32, 'F'));
  Run({"-silent", "-iid", "given"});
  EXPECT_EQ(setup_.parameters.iid, "given");
}

// 78253 is counted by each of the three runs and 78369 only by those with -upgrade. 78406 and
// 78351 appear for the silent run that returned 1 and stay at 0 for the wizard run that returned
// 0. The collector is cleared in between because counts add up across runs.
TEST_F(RunSetupTest, SilentAndWizardCountTheirEventsAndResults) {
  setup_.result = 1;
  EXPECT_EQ(Run({"-silent", "-upgrade"}), 1u);
  EXPECT_EQ(Count("78253"), 1u);
  EXPECT_EQ(Count("78369"), 1u);
  EXPECT_EQ(Count("78406"), 1u);
  EXPECT_EQ(Count("78351"), 1u);
  TelemetryCollector::Instance().Clear();
  setup_.result = 0;
  EXPECT_EQ(Run({}), 0u);
  EXPECT_EQ(Count("78253"), 1u);
  EXPECT_EQ(Count("78406"), 0u);
  EXPECT_EQ(Count("78351"), 0u);
  EXPECT_EQ(Count("78369"), 0u);
  TelemetryCollector::Instance().Clear();
  EXPECT_EQ(Run({"-upgrade"}), 0u);
  EXPECT_EQ(Count("78253"), 1u);
  EXPECT_EQ(Count("78369"), 1u);
}

// The exception does not leave RunSetup but becomes exit code 1. The installation is counted all
// the same.
TEST_F(RunSetupTest, AnExceptionInsideTheWizardEndsWithOne) {
  setup_.throws = true;
  EXPECT_EQ(Run({}), 1u);
  EXPECT_EQ(setup_.runs, std::vector<std::string>{"wizard"});
  EXPECT_EQ(Count("78253"), 1u);
}

// The run started in the terminal emulator takes the guard and counts the
// installation; this one only ends.
TEST_F(RunSetupTest, AWizardMovedToATerminalEmulatorEndsBeforeTheGuardAndTheCounts) {
  // Code 0 matters as much as 1: a moved wizard that returned 0 is still a value, and must not be
  // confused with nullopt, which means that no move took place.
  for (const std::uint32_t code : {0u, 1u}) {
    SCOPED_TRACE(code);
    setup_.moved = code;
    EXPECT_EQ(Run({"-hidewizard", "-settoken", "secret"}), code);
    // The options are handed on without the program path that Run() puts in front, and with the
    // token unmasked, since the other run needs it.
    EXPECT_EQ(setup_.moved_options, (std::vector<std::string>{"-hidewizard", "-settoken", "secret"}));
    EXPECT_TRUE(setup_.guard_free_when_moved);
    EXPECT_TRUE(setup_.runs.empty());
    EXPECT_EQ(Count("78253"), 0u);
  }
  // Without a move the wizard runs in this process as usual.
  setup_.moved = std::nullopt;
  EXPECT_EQ(Run({}), 0u);
  EXPECT_EQ(setup_.runs, std::vector<std::string>{"wizard"});
}

// Every run mode reaches its piece directly: the program's services have them all.
TEST(RunServicesTest, TheProgramsServicesHaveEveryPiece) {
  const RunServices services = DefaultRunServices();
  EXPECT_NE(services.versions, nullptr);
  EXPECT_NE(services.prompt, nullptr);
  EXPECT_NE(services.launcher, nullptr);
  EXPECT_TRUE(services.install_crash_handlers);
  EXPECT_NE(services.report, nullptr);
  EXPECT_NE(services.exchange, nullptr);
  EXPECT_NE(services.setup, nullptr);
  EXPECT_NE(services.wizard, nullptr);
}

// Sending a report ends the run with 0 or 1 according to the upload, and no install run is made.
// When another option with a handler follows, as "-iid X" does here, the run goes on to the wizard
// with that option applied. A missing name reaches the uploader as an empty string.
TEST_F(RunSetupTest, ReportModeEndsTheRunUnlessAnotherHandlerRanLast) {
  EXPECT_EQ(Run({"-nosendtelemetry", "-sendreport", "r.zip"}), 0u);
  EXPECT_TRUE(no_send_);
  EXPECT_EQ(report_.names, std::vector<std::string>{"r.zip"});
  EXPECT_TRUE(setup_.runs.empty());
  report_.succeed = false;
  EXPECT_EQ(Run({"-sendreport"}), 1u);
  EXPECT_EQ(report_.names.back(), "");
  report_.succeed = true;
  EXPECT_EQ(Run({"-sendreport", "r.zip", "-iid", "X"}), 0u);
  EXPECT_EQ(setup_.runs, std::vector<std::string>{"wizard"});
  EXPECT_EQ(setup_.parameters.iid, "X");
  EXPECT_FALSE(no_send_);
}

// The limit lies between two builds of crypt32: 18740 is refused and 18741 passes. The refusal
// comes before the silent and the -startHarbor mode alike, but after the options were read, as
// no_send_ is already set.
TEST_F(RunSetupTest, OutdatedWindows7IsRefusedBeforeAnyMode) {
  versions_.version = WindowsVersion{6, 1, 1, 7601};
  versions_.crypt32 = FileVersion{6, 1, 7601, 18740};
  EXPECT_EQ(Run({"-silent", "-nosendtelemetry"}), 1u);
  EXPECT_TRUE(prompt_.shown.empty());  // -silent: no box
  EXPECT_TRUE(no_send_);
  EXPECT_EQ(Run({"-startHarbor"}), 1u);
  EXPECT_EQ(prompt_.shown.size(), 1u);
  EXPECT_TRUE(setup_.runs.empty());
  // One for each of the two refused runs; the collector is not cleared between them.
  EXPECT_EQ(Count("78893"), 2u);
  versions_.crypt32 = FileVersion{6, 1, 7601, 18741};
  EXPECT_EQ(Run({"-silent"}), 0u);
  EXPECT_EQ(setup_.runs, std::vector<std::string>{"silent"});
}

TEST_F(RunSetupTest, UpdateChannelIsRecorded) {
  WriteProductString("SetupID", "old");
  EXPECT_EQ(Run({"-dstr", "browser", "-silent"}), 0u);
  std::string channel;
  // Writing under the local machine root needs root rights, so the value is expected to be
  // readable exactly when the test runs as root. The exit code is 0 either way.
  EXPECT_EQ(RegistryReadString(RegistryRoot::kLocalMachine, ProductKeyPath(), "TempUpdateChannel", &channel),
            ::geteuid() == 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(channel, "browser");
  }
  EXPECT_EQ(ProductString("SetupSrc"), "Zelvan.Browser");
  EXPECT_EQ(ProductString("SetupID"), std::nullopt);
  const std::string date = ProductString("SetupDDate").value_or("");
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << date;

  // A marker value shows whether the run touched SetupSrc: "Browser" with a capital does not
  // match, so "kept" survives.
  WriteProductString("SetupSrc", "kept");
  EXPECT_EQ(Run({"-dstr", "Browser", "-silent"}), 0u);  // the browser case is case-sensitive
  EXPECT_EQ(ProductString("SetupSrc"), "kept");
  EXPECT_EQ(Run({"-silent"}), 0u);  // no channel: removed
  EXPECT_FALSE(RegistryReadString(RegistryRoot::kLocalMachine, ProductKeyPath(), "TempUpdateChannel", &channel));
}

// With both modes given, -startHarbor wins: the application gets -aftersetup and not the -exit of
// -retranslate. The first launch also carries -authorize on.
TEST_F(RunSetupTest, PostInstallAndTokenHandOverStartTheApplication) {
  EXPECT_EQ(Run({"-startHarbor"}), 1u);  // no TargetPath
  EXPECT_NE(Log().find("StartApplication"), std::string::npos);
  InstallApplication();
  WriteProductString("ParentBrowserPath", "/usr/bin/firefox");
  EXPECT_EQ(Run({"-startHarbor", "-retranslate", "-authorize", "-settoken", "tok"}), 0u);
  WaitForStandinRuns(record_, 1);  // the starts do not wait: keep the records in order
  EXPECT_EQ(Run({"-retranslate", "-settoken", "t"}), 0u);
  const auto runs = WaitForStandinRuns(record_, 2);
  ASSERT_EQ(runs.size(), 2u);
  // The first entry of a record is the program itself, so the comparison starts one further on.
  EXPECT_EQ(std::vector<std::string>(runs[0].begin() + 1, runs[0].end()),
            (std::vector<std::string>{"-settoken", "tok", "-aftersetup", "-authorize"}));
  EXPECT_EQ(std::vector<std::string>(runs[1].begin() + 1, runs[1].end()),
            (std::vector<std::string>{"-settoken", "t", "-exit"}));
  EXPECT_EQ(ProductString("ParentBrowserPath"), std::nullopt);
  EXPECT_EQ(Log().find("\"tok\""), std::string::npos) << Log();  // masked in the launch lines
  EXPECT_NE(Log().find("-settoken \"XXX\""), std::string::npos);
  EXPECT_TRUE(exchange_.codes.empty());
}

// An application path that names no executable is the launcher's failure,
// not an unknown path: the run counts it and says why.
TEST_F(RunSetupTest, UnusableApplicationPathIsALauncherFailure) {
  const std::string not_executable = home_.root() + "/app.txt";
  WriteFileText(not_executable, "#!/bin/sh\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  // Three ways to be unusable: a relative path, a file that does not exist, and a file that exists
  // without the execute permission.
  for (const std::string& path : {std::string("standins/standin_app"), home_.root() + "/missing", not_executable}) {
    for (const char* mode : {"-startHarbor", "-retranslate"}) {
      SCOPED_TRACE(path + " " + mode);
      TelemetryCollector::Instance().Clear();
      WriteProductString("TargetPath", path);
      EXPECT_EQ(Run({mode, "-settoken", "t"}), 1u);
      EXPECT_EQ(Count("78351"), 1u);
      const std::string log = Log();
      const std::string reason =
          "StartApplication: TargetPath is not an absolute path to an executable file [" + path + "]\r\n";
      // The log keeps the lines of earlier rounds, so the last match is taken and the exception
      // line is looked for only after it. Searching from the front could find an older round's
      // line.
      const std::size_t at = log.rfind(reason);
      ASSERT_NE(at, std::string::npos) << log;
      EXPECT_NE(log.find(" RunSetup exception: LauncherException\r\n", at), std::string::npos) << log;
    }
  }
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(RunSetupTest, LauncherFailureEndsTheRunWithItsEvent) {
  // The path is absolute and the file has the execute permission, so the failure has to come from
  // starting it and not from a check of the path.
  const std::string broken = home_.root() + "/broken-app";
  WriteFileText(broken, "not a program\n");
  fs::permissions(broken, fs::perms::owner_all);
  WriteProductString("TargetPath", broken);
  EXPECT_EQ(Run({"-retranslate"}), 1u);
  EXPECT_EQ(Count("78351"), 1u);
  EXPECT_NE(Log().find("RunSetup exception: LauncherException"), std::string::npos) << Log();
}

}  // namespace
}  // namespace parlevox::testing
