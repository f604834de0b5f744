// The built program's silent installation against a real HTTPS distribution
// server: download, signature check, the stand-in installer and the hand-off.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "installation/distribution_request.h"
#include "support/child_process.h"
#include "support/installation_environment.h"
#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/test_signing.h"
#include "support/text_search.h"
#include "support/wait_until.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

class SilentInstallProcessTest : public ::testing::Test {
 protected:
  ProcessResult Setup(Arguments arguments) {
    arguments.insert(arguments.begin(), BuiltProgram("ParlevoxSetup"));
    return RunProcess(arguments, environment_);
  }
  // The program running meanwhile; without -silent its wizard shows on the terminal face.
  std::unique_ptr<ChildProcess> StartSetup(Arguments arguments) {
    arguments.insert(arguments.begin(), BuiltProgram("ParlevoxSetup"));
    // ChildProcess gets a copy of the environment, so changes a test makes to environment_
    // afterwards reach later runs only.
    ProcessOptions options;
    options.environment = environment_;
    // With a display variable left over from the developer's desktop the wizard could open a
    // window instead of using the terminal.
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    return std::make_unique<ChildProcess>(arguments, options);
  }
  std::string Log() { return ReadFileText(home_.log_path()); }
  // The file name is appended without a separator, so download_dir_ has to end with its own slash.
  std::string DownloadedPath() const { return download_dir_ + DistributionFileName() + ".exe"; }

  InstallationEnvironment installation_;
  TempHome& home_ = installation_.home();
  DistributionTestServer& server_ = installation_.server();
  const std::string& installer_ = installation_.installer();
  // A reference, not a copy: a test that sets a variable here changes what every later Setup() or
  // StartSetup() of that test passes on.
  std::map<std::string, std::string>& environment_ = installation_.environment();
  // at() throws when the installation environment lacks the variable, which fails the test before
  // any program is started.
  const std::string installer_record_ = environment_.at("STANDIN_INSTALLER_RECORD");
  const std::string app_record_ = environment_.at("STANDIN_APP_RECORD");
  const std::string installed_app_ = home_.data_home() + "/Zelvan.Parlevox.App/standin_app";
  const std::string download_dir_ = installation_.DownloadFolder();
};

TEST_F(SilentInstallProcessTest, InstallsAndHandsTheTokenToTheApplication) {
  server_.ServeFile(installer_);
  const ProcessResult run = Setup({"-silent", "-settoken", "secret token"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The record holds the whole argument list with the program path first, so this also proves that
  // the downloaded file itself was started and that the empty argument survived.
  EXPECT_EQ(ReadStandinRecord(installer_record_),
            (std::vector<Arguments>{{DownloadedPath(), "-install", "0", "", "-disablestartprogram", "-silent"}}));
  // The hand-off runs this program in token hand-over mode, which starts the application without waiting.
  const auto application_runs = WaitForStandinRuns(app_record_, 1);
  // The size is asserted first because at(0) would throw on an empty list if the application never
  // started.
  ASSERT_EQ(application_runs.size(), 1u);
  EXPECT_EQ(application_runs.at(0), (Arguments{installed_app_, "-settoken", "secret token", "-exit"}));
  // The whole folder has to go, not just the downloaded file.
  EXPECT_FALSE(fs::exists(download_dir_));
  EXPECT_EQ(server_.Requests().size(), 1u);
  const std::string log = Log();
  EXPECT_NE(log.find("VerifyEmbeddedSignature: The file \"" + DownloadedPath() + "\" is signed"), std::string::npos)
      << log;
  // The token is replaced by XXX in the logged command line. The next check searches the entire
  // log, so a leak in any other line fails too.
  EXPECT_NE(log.find("\" -retranslate -settoken \"XXX\"]"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret token"), std::string::npos) << log;
}

// The library file this test program has loaded under that name.
std::string LoadedLibraryPath(const std::string& name) {
  for (const std::string& line : SplitLines(ReadFileText("/proc/self/maps"))) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && line.find("/" + name) != std::string::npos) return line.substr(slash);
  }
  return {};
}

// A machine without GLib (a minimal server): the silent installation needs
// none, and a face that needs GLib's main loop says why it cannot run. GLib is
// hidden in a mount namespace of the run's own.
TEST_F(SilentInstallProcessTest, ASilentInstallationNeedsNoGlib) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hide GLib in a mount namespace";
  const std::string glib = LoadedLibraryPath("libglib-2.0.so.0");
  ASSERT_FALSE(glib.empty());
  const std::string empty = home_.root() + "/empty";
  WriteFileText(empty, "");
  // The shell takes "sh" as $0, the empty file as $1 and the library as $2. It mounts the first
  // over the second, drops both and becomes the setup program with the remaining arguments. The &&
  // chain keeps the program from running with GLib still visible if the mount fails.
  const std::string hide = "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"";
  struct Case {
    const char* name;
    Arguments arguments;
    int exit_code;
    bool installed;
  };
  // The failing case has to come first: a successful one leaves installed_app_ in place, and the
  // check that nothing was installed would then find it.
  const Case cases[] = {
      {"the terminal face", {"-settoken", "token"}, 1, false},
      {"silent", {"-silent", "-settoken", "token"}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ServeFile(installer_);
    // The log is shared by both cases, so the checks look only at what was appended after this
    // point.
    const std::size_t log_before = Log().size();
    Arguments arguments = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c", hide, "sh", empty, glib};
    arguments.push_back(BuiltProgram("ParlevoxSetup"));
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Setup() cannot be used here, because the program has to be started through unshare and the
    // shell.
    ProcessOptions options;
    options.environment = environment_;
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    const ProcessResult run = RunProcess(arguments, options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(fs::exists(installed_app_), c.installed);
    const std::string log = Log().substr(log_before);
    // Compared with !c.installed so that each case checks both ways: the message has to appear
    // when GLib is needed and must be absent from the silent run.
    EXPECT_EQ(log.find("GLib: cannot be loaded [") != std::string::npos, !c.installed) << log;
    EXPECT_EQ(run.err.find("GLib cannot be loaded") != std::string::npos, !c.installed) << run.err;
  }
}

// The report prompt is the program without arguments: a run with options that
// finds the prompt's variable set installs all the same.
TEST_F(SilentInstallProcessTest, ThePromptVariableDoesNotStopAnInstallation) {
  server_.ServeFile(installer_);
  environment_["PARLEVOX_REPORT_PROMPT"] = "2";
  const ProcessResult run = Setup({"-silent"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadStandinRecord(installer_record_).size(), 1u);
  const auto application_runs = WaitForStandinRuns(app_record_, 1);
  ASSERT_EQ(application_runs.size(), 1u);
  // No token was given, so none may be handed on, not even as an empty option.
  EXPECT_EQ(application_runs.at(0), (Arguments{installed_app_, "-exit"}));
  const std::string log = Log();
  EXPECT_EQ(log.find("AskForReport"), std::string::npos) << log;
}

TEST_F(SilentInstallProcessTest, LaunchHarborHandsOverInPostInstallMode) {
  server_.ServeFile(installer_);
  EXPECT_EQ(Setup({"-silent", "-launchharbor", "-settoken", "t"}).exit_code, 0);
  const auto application_runs = WaitForStandinRuns(app_record_, 1);
  ASSERT_EQ(application_runs.size(), 1u);
  // With -launchharbor the application gets -aftersetup in place of the -exit that a plain silent
  // run passes.
  EXPECT_EQ(application_runs.at(0), (Arguments{installed_app_, "-settoken", "t", "-aftersetup"}));
}

TEST_F(SilentInstallProcessTest, RecoversFromACutTransferAnIgnoredRangeAndACorruptedCopy) {
  // The offset at which a resumed download has to continue. For an installer of 300 bytes the
  // first answer stops after bytes 0 to 99, and the next request has to ask for "bytes=100-".
  const std::string third = std::to_string(installer_.size() / 3);
  std::string corrupted = installer_;
  // Flipping one bit always changes the byte but keeps the size, so the copy has the right length
  // and has to be caught by its content.
  corrupted[corrupted.size() / 2] = static_cast<char>(corrupted[corrupted.size() / 2] ^ 0x10);
  struct Case {
    const char* name;
    // Called once per request with its position, where 0 is the first, so a plan can fail the
    // first attempt and let the next succeed.
    std::function<ResponsePlan(std::size_t index)> answer;
    std::vector<std::string> ranges;  // of each request, "-" for none
  };
  const Case cases[] = {
      {"cut after a third",
       [&](std::size_t index) {
         ResponsePlan plan = FilePlan(installer_);
         if (index == 0) plan.close_after_body_bytes = installer_.size() / 3;
         return plan;
       },
       {"-", "bytes=" + third + "-"}},
      {"range ignored",
       [&](std::size_t index) {
         ResponsePlan plan = FilePlan(installer_);
         // The second request asks for a range but gets the whole file. Appending it to the part
         // already received would give 100 + 300 bytes in the example above, so the download has
         // to start over with this answer.
         plan.honour_range = false;
         if (index == 0) plan.close_after_body_bytes = installer_.size() / 3;
         return plan;
       },
       {"-", "bytes=" + third + "-"}},
      {"corrupted byte", [&](std::size_t index) { return FilePlan(index == 0 ? corrupted : installer_); }, {"-", "-"}},
      {"chunked, no length",
       [&](std::size_t) {
         ResponsePlan plan = FilePlan(installer_);
         // Without a stated length the end of the body is known only from the chunk framing.
         plan.framing = Framing::kChunked;
         return plan;
       },
       {"-"}},
      {"HTTP/1.0 ended by closing",
       [&](std::size_t) {
         ResponsePlan plan = FilePlan(installer_);
         plan.framing = Framing::kUntilClose;
         plan.http_1_0 = true;
         return plan;
       },
       {"-"}},
      {"a header whose name holds Content-Length",
       [&](std::size_t) {
         ResponsePlan plan = FilePlan(installer_);
         // A search for the bare text "Content-Length" would take 100 as the size of the file.
         plan.headers = {{"X-Content-Length-Orig", "100"}};
         return plan;
       },
       {"-"}},
  };
  // The installer record grows over all cases, so its expected size goes up by one with each.
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case starts the request index and the recorded requests from zero. The
    // settings file is rewritten because it has to point at this server, not at the one of the
    // fixture.
    DistributionTestServer server;
    WriteFileText(environment_["PARLEVOX_SETUP_SETTINGS"], server.SettingsText());
    server.Serve([&c](const RecordedRequest&, std::size_t index) { return c.answer(index); });
    const ProcessResult run = Setup({"-silent"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> ranges;
    for (const RecordedRequest& request : server.Requests()) ranges.push_back(request.Header("Range").value_or("-"));
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(ReadStandinRecord(installer_record_).size(), ++runs);
    EXPECT_FALSE(fs::exists(download_dir_));
  }
}

TEST_F(SilentInstallProcessTest, FailuresEndWithExitCodeOneAndNoDownloadLeftBehind) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::size_t requests;
    // Total over all cases so far, unlike requests, which counts this case alone and is added up
    // in the loop. Inserting or reordering cases that start the installer means adjusting these
    // numbers.
    std::size_t installer_runs;
    const char* line;
  };
  const std::string payload = home_.root() + "/payload";
  fs::copy_file(BuiltProgram("standins/standin_installer"), payload);
  // Each call overwrites the same output file, so the content is read back before the next signer
  // is used.
  const auto signed_by = [&](const char* signer) {
    SignWithTestPki(payload, home_.root() + "/other", signer);
    return ReadFileText(home_.root() + "/other");
  };
  const std::string untrusted = signed_by("untrusted-signer");
  const std::string expired = signed_by("expired-signer");
  // A download that fails its check is tried four times in all, while a failing installer is not
  // retried and costs one request. The log is searched as a whole, so each case needs a line that
  // no earlier case writes.
  const Case cases[] = {
      {"unsigned", [&] { server_.ServeFile(ReadFileText(payload)); }, 4, 0, "is not signed. Error: 0x800b0100."},
      {"untrusted root", [&] { server_.ServeFile(untrusted); }, 4, 0, "The signature is present, but not trusted."},
      {"expired signer", [&] { server_.ServeFile(expired); }, 4, 0, "[certificate has expired]"},
      {"no length, every body cut short",
       [&] {
         server_.Serve([&](const RecordedRequest&, std::size_t) {
           ResponsePlan plan = FilePlan(installer_);
           // Chunked framing hides the length and the ignored range prevents resuming, so no
           // attempt can ever complete the file. The expected size is therefore logged as 0.
           plan.framing = Framing::kChunked;
           plan.close_after_body_bytes = installer_.size() / 3;
           plan.honour_range = false;
           return plan;
         });
       },
       4, 0, "SetupManager::ErrorDownload expected size: 0"},
      {"installer exit code 1",
       [&] {
         // The variable stays set after this case. The next case replaces it, and the cases before
         // it never reach the installer.
         environment_["STANDIN_INSTALLER_EXIT_CODE"] = "1";
         server_.ServeFile(installer_);
       },
       1, 1, "LaunchInstaller() failed with error code: 1"},
      {"installer exit code 2",
       [&] {
         environment_["STANDIN_INSTALLER_EXIT_CODE"] = "2";
         server_.ServeFile(installer_);
       },
       1, 2, "LaunchInstaller() failed with error code: 2"},
  };
  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    EXPECT_EQ(Setup({"-silent"}).exit_code, 1);
    requests += c.requests;
    EXPECT_EQ(server_.Requests().size(), requests);
    EXPECT_EQ(ReadStandinRecord(installer_record_).size(), c.installer_runs);
    EXPECT_NE(Log().find(c.line), std::string::npos);
    EXPECT_FALSE(fs::exists(DownloadedPath()));
  }
  // Checked once at the end, since a hand-off after any of the failures would have created the
  // record.
  EXPECT_FALSE(fs::exists(app_record_)) << ReadFileText(app_record_);
}

// Two installations of the same user at once against one honest server: the
// second waits for the first, then downloads and installs on its own.
TEST_F(SilentInstallProcessTest, TwoSilentInstallsOfTheSameUserAtOnceBothInstall) {
  ResponsePlan plan = FilePlan(installer_);
  plan.bytes_per_second = installer_.size() / 2;  // about two seconds
  server_.Serve([plan](const RecordedRequest&, std::size_t) { return plan; });
  const auto first = StartSetup({"-silent"});
  // The slow transfer holds the first run in its download. Waiting for its request makes sure it
  // is the one installing before the second starts; otherwise either could win.
  ASSERT_TRUE(WaitUntil([&] { return server_.server().RequestCount() == 1; }));
  const auto second = StartSetup({"-silent"});
  const ProcessResult first_result = first->Wait(120s);
  const ProcessResult second_result = second->Wait(120s);
  EXPECT_EQ(first_result.exit_code, 0) << first_result.err;
  EXPECT_EQ(second_result.exit_code, 0) << second_result.err;
  ASSERT_EQ(server_.Requests().size(), 2u);
  // No range in either request shows that the second run did not continue from a file the first
  // had left.
  for (const RecordedRequest& request : server_.Requests()) EXPECT_EQ(request.Header("Range"), std::nullopt);
  EXPECT_EQ(ReadStandinRecord(installer_record_).size(), 2u);
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "another installation of this user is running; waiting for it to end"), 1u) << log;
  EXPECT_EQ(CountOf(log, "SetupManager: the other installation has ended"), 1u) << log;
  EXPECT_EQ(CountOf(log, "is signed and the signature was verified."), 2u) << log;
  EXPECT_FALSE(fs::exists(download_dir_));
}

// A server without the signing key gives the first run the signed installer
// and every later request an unsigned program carrying its copied signature
// block: no run ever starts a file it did not check itself.
TEST_F(SilentInstallProcessTest, ARunNeverStartsAFileItDidNotCheckItself) {
  // The forged program creates this file when it is executed, so its absence shows directly that
  // the program never ran, whatever the log says.
  const std::string marker = home_.root() + "/forged-program-ran";
  const std::string forged = WithCopiedSignature("#!/bin/sh\ntouch '" + marker + "'\nexit 0\n", installer_,
                                                 ReadFileText(BuiltProgram("standins/standin_installer")).size());
  server_.Serve([&](const RecordedRequest&, std::size_t index) {
    ResponsePlan plan = FilePlan(index == 0 ? installer_ : forged);
    // Only the first answer is slowed, to keep the first run busy while the second starts and has
    // to wait.
    if (index == 0) plan.bytes_per_second = installer_.size() / 2;
    return plan;
  });
  const auto first = StartSetup({"-silent"});
  ASSERT_TRUE(WaitUntil([&] { return server_.server().RequestCount() == 1; }));
  const auto second = StartSetup({"-silent"});
  const ProcessResult first_result = first->Wait(120s);
  const ProcessResult second_result = second->Wait(120s);
  EXPECT_EQ(first_result.exit_code, 0) << first_result.err;
  EXPECT_EQ(second_result.exit_code, 1) << second_result.err;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(ReadStandinRecord(installer_record_),
            (std::vector<Arguments>{{DownloadedPath(), "-install", "0", "", "-disablestartprogram", "-silent"}}));
  // One request from the first run and four attempts from the second, each of which got the forged
  // file and rejected it.
  EXPECT_EQ(server_.Requests().size(), 1u + 4u);
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "is signed and the signature was verified."), 1u) << log;
  EXPECT_EQ(CountOf(log, "[the file does not match its signature"), 4u) << log;
}

TEST_F(SilentInstallProcessTest, AStalledServerEndsTheInstallationWithTheDownloadError) {
  // Shortens the stall limit to one second, so that four stalled attempts do not hold up the test.
  WriteFileText(environment_["PARLEVOX_SETUP_SETTINGS"], server_.SettingsText("stall_seconds = 1\n"));
  server_.Serve([](const RecordedRequest&, std::size_t) {
    // The headers promise 100000 bytes that never come while the connection stays open, so only
    // the stall limit can end an attempt.
    ResponsePlan plan = Respond(200, std::string(100000, 'x'));
    plan.hold_after_body_bytes = 0;  // the headers, then nothing
    return plan;
  });
  const ProcessResult run = Setup({"-silent"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(server_.Requests().size(), 4u);
  EXPECT_EQ(CountOf(Log(), "SetupManager::TryDownload: the download stalled [less than 1024 bytes/s for 1 s]\r\n"), 4u)
      << Log();
  EXPECT_TRUE(ReadStandinRecord(installer_record_).empty());
}

// The wizard started while a silent run installs: it waits for it, and its
// stop ends the wait.
TEST_F(SilentInstallProcessTest, AWizardBesideASilentRunWaitsForItOrStops) {
  const std::string release = home_.root() + "/release";
  environment_["STANDIN_INSTALLER_HOLD_FILE"] = release;
  server_.ServeFile(installer_);
  const auto silent = StartSetup({"-silent"});
  // The installer writes its record before it starts to hold, so one entry means that the silent
  // run is in the middle of installing.
  ASSERT_TRUE(WaitUntil([&] { return ReadStandinRecord(installer_record_).size() == 1; }));
  const std::string waiting = "another installation of this user is running; waiting for it to end";

  const auto stopped = StartSetup({});
  // Checked with EXPECT, not ASSERT, so that a missing log line does not skip the steps that stop
  // the wizard and release the installer.
  const bool stopped_waits = WaitUntil([&] { return CountOf(Log(), waiting) == 1; });
  EXPECT_TRUE(stopped_waits) << Log();
  ::kill(stopped->pid(), SIGINT);  // no terminal to ask on: the wizard stops
  EXPECT_EQ(stopped->Wait(120s).exit_code, 1);
  EXPECT_NE(Log().find("SetupManager: stopped while waiting for the other installation"), std::string::npos);

  const auto wizard = StartSetup({});
  // Two, because the stopped wizard has already written the same line to the shared log.
  const bool wizard_waits = WaitUntil([&] { return CountOf(Log(), waiting) == 2; });
  EXPECT_TRUE(wizard_waits) << Log();
  // Still only the silent run's request: a waiting wizard does not download ahead.
  EXPECT_EQ(server_.Requests().size(), 1u);
  WriteFileText(release, "go");
  const ProcessResult silent_result = silent->Wait(120s);
  const ProcessResult wizard_result = wizard->Wait(120s);
  EXPECT_EQ(silent_result.exit_code, 0) << silent_result.err;
  EXPECT_EQ(wizard_result.exit_code, 0) << wizard_result.err;
  EXPECT_NE(wizard_result.err.find("Zelvan.Parlevox is installed."), std::string::npos) << wizard_result.err;
  // After the wait the wizard downloads and installs for itself instead of relying on the silent
  // run's result. The release file still exists, so its installer is not held.
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(ReadStandinRecord(installer_record_).size(), 2u);
}

}  // namespace
}  // namespace parlevox::testing
