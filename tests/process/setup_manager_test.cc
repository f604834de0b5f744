// The setup manager's whole run with a real HTTPS server, the signed stand-in
// installer and stand-in processes: stages, results, hand-off and clean-up.
#include "installation/setup_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/logging.h"
#include "installation/distribution_request.h"
#include "installation/signature_verification.h"
#include "log/log_file.h"
#include "support/distribution_test_server.h"
#include "support/process_runner.h"
#include "support/recording_setup_events.h"
#include "support/scoped_environment.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_telemetry_collector.h"
#include "support/standin_record.h"
#include "support/temp_home.h"
#include "support/test_signing.h"
#include "support/wait_until.h"
#include "system/registry.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

class SetupManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SignWithTestPki(BuiltProgram("standins/standin_installer"), home_.root() + "/installer");
    server_.ServeFile(ReadFileText(home_.root() + "/installer"));
    services_.processes = &SystemProcessLauncher();
    services_.desktop = &SystemDesktopUserStart();
    services_.module_path = app_;  // the hand-off is recorded by the stand-in application
    services_.download_root = home_.cache_home();
    services_.distribution_base_url = server_.BaseUrl();
    // The verification is the real one, only with the test PKI's roots, which the system's store
    // does not know. The streamed digest is passed on unchanged.
    services_.signature_checker = [](const ReadOnlyFile& file, const StreamedDigest* streamed) {
      return VerifyEmbeddedSignature(file, streamed, TestSigningRoots());
    };
    parameters_.token = "tok en";
    parameters_.iid = "IID";
  }

  // Runs one manager from construction to its result. The manager is destroyed before this
  // returns, so callers look at files, records and log after its destructor. A wait without a
  // result becomes 99, which is neither the 0 nor the 1 the tests expect.
  std::uint32_t Run(bool silent = false) {
    SetupManager manager(silent ? nullptr : &events_, parameters_, silent, services_);
    EXPECT_EQ(manager.installer_path(), download_dir_ + DistributionFileName() + ".exe");
    EXPECT_TRUE(manager.Start());
    return manager.Wait().value_or(99);
  }
  // The log grows over the whole test, so a search after several runs sees them all unless it
  // starts at a remembered size. Flushing first puts the lines written so far into the file.
  std::string Log() {
    FlushLog();
    return ReadFileText(home_.root() + "/run.log");
  }
  std::vector<Arguments> InstallerRuns() { return ReadStandinRecord(installer_record_); }
  std::vector<Arguments> HandOffs() { return ReadStandinRecord(app_record_); }
  std::uint32_t Count(int code) {
    const auto items = TelemetryCollector::Instance().Items();
    const auto found = items.find(std::to_string(code));
    return found == items.end() ? 0 : found->second->count;
  }
  std::string InstallerPath() const { return download_dir_ + DistributionFileName() + ".exe"; }

  TempHome home_;
  const std::string app_ = BuiltProgram("standins/standin_app");
  const std::string installer_record_ = home_.root() + "/installer.record";
  const std::string app_record_ = home_.root() + "/app.record";
  ScopedEnvironmentVariable installer_record_variable_{"STANDIN_INSTALLER_RECORD", installer_record_};
  ScopedEnvironmentVariable app_record_variable_{"STANDIN_APP_RECORD", app_record_};
  ScopedEnvironmentVariable app_source_{"STANDIN_APP_SOURCE", app_};
  ScopedEnvironmentVariable installer_exit_{"STANDIN_INSTALLER_EXIT_CODE", std::nullopt};
  // Ends with a slash: file names are appended directly, and the lock file's name is formed by
  // cutting that last character off.
  const std::string download_dir_ = home_.download_folder();
  DistributionTestServer server_;
  RecordingSetupEvents events_;
  SetupParameters parameters_;
  SetupServices services_;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
  ScopedTelemetryCollector telemetry_;
};

TEST_F(SetupManagerTest, DownloadsInstallsHandsOverAndCleansUp) {
  ASSERT_EQ(Run(), 0u);
  // stages() shows the indeterminate -1 but not the transfer's values, which are in
  // progress_values(). After the full 65535 one more -1 follows for the installation, so the full
  // value is the last but one.
  EXPECT_EQ(events_.stages(),
            (std::vector<std::string>{"progress -1", "state 1", "state 3", "progress -1", "state 5"}));
  EXPECT_EQ(events_.progress_values().at(events_.progress_values().size() - 2), 65535);
  EXPECT_EQ(InstallerRuns(), (std::vector<Arguments>{{InstallerPath(), "-install", "0", "", "-disablestartprogram"}}));
  EXPECT_EQ(HandOffs(), (std::vector<Arguments>{{app_, "-startharbor", "-settoken", "tok en", "-nosendtelemetry"}}));
  EXPECT_EQ(ReadTargetPath(), home_.data_home() + "/Zelvan.Parlevox.App/standin_app");
  // The download and its folder are gone; the two parents stay.
  EXPECT_FALSE(fs::exists(download_dir_));
  EXPECT_TRUE(fs::is_directory(home_.cache_home() + "/Zelvan/Zelvan.Parlevox"));
  // Each is counted once here. In other tests they part: 78361 is also counted for a download that
  // fails, 78364 is not; 78414 is counted for an installer that exits with 1, 78365 is not.
  for (const int code : {78361, 78364, 78365, 78414}) EXPECT_EQ(Count(code), 1u) << code;
  const RecordedRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.target, "/dist/" + DistributionRequestPath());
  EXPECT_EQ(request.Header("User-Agent"), R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999","id":"IID"})");
  const std::string log = Log();
  EXPECT_NE(log.find("ACTION Start [\"" + InstallerPath() + "\" -install 0 \"\" -disablestartprogram]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ACTION Start [\"" + app_ + "\" -startharbor -settoken \"XXX\" -nosendtelemetry]"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("tok en"), std::string::npos);
}

// The forwarded options are split at their spaces and reach the installer as separate arguments
// after the fixed ones. The hand-off takes only the token, the licence flag and the wizard mode,
// and uses -retranslate because a silent run without launch_harbor does not start the harbor.
TEST_F(SetupManagerTest, SilentRunPassesItsOptionsAndHandsTheTokenOver) {
  parameters_.user_pid_text = "C:\\Some Dir\\";
  parameters_.upgrade = true;
  parameters_.forwarded_options = " -permachine -nodesktop -delayautostart";
  parameters_.nolicence = true;
  parameters_.wizard_mode = 2;
  ASSERT_EQ(Run(/*silent=*/true), 0u);
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(InstallerRuns(),
            (std::vector<Arguments>{{InstallerPath(), "-install", "0", "C:\\Some Dir\\", "-disablestartprogram",
                                     "-silent", "-upgrade", "-permachine", "-nodesktop", "-delayautostart"}}));
  const std::string log = Log();
  EXPECT_NE(log.find("ACTION Start [\"" + InstallerPath() +
                     "\" -install 0 \"C:\\Some Dir\\\\\" -disablestartprogram -silent -upgrade -permachine -nodesktop "
                     "-delayautostart]"),
            std::string::npos)
      << log;
  EXPECT_EQ(
      HandOffs(),
      (std::vector<Arguments>{{app_, "-retranslate", "-settoken", "tok en", "-nolicence", "-hidewizardcomplete"}}));
}

// Exit code 2 has its own event, error 3, while 1 and 255 both give error 2. The manager's result
// is 1 each time, so only the events and the log tell the cases apart.
TEST_F(SetupManagerTest, InstallerExitCodesDecideTheError) {
  struct Case {
    const char* exit_code;
    const char* error;
  };
  for (const Case& c : {Case{"1", "error 2"}, Case{"2", "error 3"}, Case{"255", "error 2"}}) {
    SCOPED_TRACE(c.exit_code);
    // Only the events are cleared. Log and records add up over the rounds, and the line break
    // after the logged number keeps a search for 2 from matching 255.
    events_.Clear();
    ScopedEnvironmentVariable exit_code("STANDIN_INSTALLER_EXIT_CODE", c.exit_code);
    EXPECT_EQ(Run(), 1u);
    EXPECT_EQ(events_.stages(),
              (std::vector<std::string>{"progress -1", "state 1", "state 3", "progress -1", c.error}));
    EXPECT_NE(Log().find(std::string("LaunchInstaller() failed with error code: ") + c.exit_code + "\r\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(download_dir_));
  }
  EXPECT_EQ(InstallerRuns().size(), 3u);
  EXPECT_TRUE(HandOffs().empty());
  EXPECT_EQ(Count(78365), 0u);
}

// The installer has already succeeded when the hand-off fails, so the result stays 0 and only the
// last event changes, from state 5 to error 4. Error 2 in the log is the system's number for a
// missing file.
TEST_F(SetupManagerTest, AHandOffThatCannotStartIsUnexpectedButTheInstallationSucceeded) {
  services_.module_path = home_.root() + "/gone/ParlevoxSetup";
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(events_.stages(),
            (std::vector<std::string>{"progress -1", "state 1", "state 3", "progress -1", "error 4"}));
  EXPECT_NE(Log().find("SetupManager: ACTION CreateProcessW(...) failed with error 2\r\n"), std::string::npos);
  // No clean-up after an exception: the installer stays for a look.
  EXPECT_TRUE(fs::exists(InstallerPath()));
  EXPECT_EQ(InstallerRuns().size(), 1u);
}

// Stop may come before Start. The worker still starts, sends its first event and ends with 1
// before any request. The download folder was made by the constructor, and this early exit leaves
// it in place.
TEST_F(SetupManagerTest, StopBeforeTheWorkerRunsEndsAtOnce) {
  SetupManager manager(&events_, parameters_, false, services_);
  manager.Stop();
  EXPECT_TRUE(manager.IsStopped());
  ASSERT_TRUE(manager.Start());
  EXPECT_EQ(manager.Wait(), 1u);
  EXPECT_EQ(events_.events(), std::vector<std::string>{"progress -1"});
  EXPECT_TRUE(fs::is_directory(download_dir_));
  EXPECT_EQ(server_.server().RequestCount(), 0u);
}

// Stop is called from inside the first real progress event, so it lands during the transfer
// however fast the machine is. The -1 is left out because it comes before the transfer. The result
// is 1 as after a failure, but no error event may appear.
TEST_F(SetupManagerTest, StopDuringTheTransferRaisesNoError) {
  SetupManager manager(&events_, parameters_, false, services_);
  events_.on_event = [&manager](const std::string& event) {
    if (event.rfind("progress ", 0) == 0 && event != "progress -1") manager.Stop();
  };
  ASSERT_TRUE(manager.Start());
  EXPECT_EQ(manager.Wait(), 1u);
  for (const std::string& event : events_.stages()) EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
  EXPECT_TRUE(InstallerRuns().empty());
  EXPECT_FALSE(fs::exists(download_dir_));  // the partial file went with the clean-up
  EXPECT_NE(Log().find("DownloadFile IsStopped"), std::string::npos);
}

// There are two gates: before the first request, and between the finished download and the
// installer. Pause is called before Start for the first. For the second it comes from the full
// progress event, while the worker is still inside the download, so it is held only once that has
// returned.
TEST_F(SetupManagerTest, PauseHoldsTheWorkerAtItsGatesUntilResume) {
  SetupManager manager(&events_, parameters_, false, services_);
  std::atomic<bool> downloaded{false};
  events_.on_event = [&](const std::string& event) {
    // exchange lets only the first full progress pause. A second 65535 after the last Resume would
    // otherwise hold the worker again, and Wait would not return.
    if (event == "progress 65535" && !downloaded.exchange(true)) manager.Pause();
  };
  manager.Pause();
  ASSERT_TRUE(manager.Start());
  // A failed wait must not leave the worker held for ever.
  const auto give_up = [&manager] {
    // Stop comes before Resume, so that the released worker finds the stop and does not go on to
    // the installer. FAIL leaves only this lambda, so the callers have to return as well.
    manager.Stop();
    manager.Resume();
    manager.Wait();
    FAIL() << "the worker did not reach the gate";
  };
  // Held at the start of the first attempt.
  if (!WaitUntil([&] { return events_.stages().size() >= 2; })) return give_up();
  // The gate itself cannot be seen from outside. The pause gives a worker that was not held the
  // time to send its request.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server_.server().RequestCount(), 0u);
  manager.Resume();
  // Held again once the download has returned, before the installer starts.
  if (!WaitUntil([&] { return downloaded.load(); })) return give_up();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(InstallerRuns().empty());
  EXPECT_EQ(events_.stages(), (std::vector<std::string>{"progress -1", "state 1"}));
  manager.Resume();
  EXPECT_EQ(manager.Wait(), 0u);
  EXPECT_EQ(InstallerRuns().size(), 1u);
}

// A body of unknown size that breaks off after 3 bytes fails on each attempt. Four requests are
// made, yet the user sees one error and 78361 is counted once.
TEST_F(SetupManagerTest, AFailedDownloadIsReportedOnce) {
  // No length, and every body cut short.
  server_.Serve([](const RecordedRequest&, std::size_t) {
    ResponsePlan plan = Respond(200, "cut short");
    plan.framing = Framing::kChunked;
    plan.close_after_body_bytes = 3;
    return plan;
  });
  EXPECT_EQ(Run(), 1u);
  // Progress stays indeterminate while no size is known.
  std::vector<std::string> stages = events_.stages();
  // Keeps the first entry and drops each later -1, whose number is not fixed. The rest has to be
  // exactly start, state 1 and error 0.
  stages.erase(std::remove(stages.begin() + 1, stages.end(), "progress -1"), stages.end());
  EXPECT_EQ(stages, (std::vector<std::string>{"progress -1", "state 1", "error 0"}));
  EXPECT_EQ(server_.Requests().size(), 4u);
  EXPECT_TRUE(InstallerRuns().empty());
  EXPECT_FALSE(fs::exists(download_dir_));
  EXPECT_EQ(Count(78361), 1u);
  EXPECT_EQ(Count(78364), 0u);
}

// The constructor alone makes a usable folder private, without Start: 0777 becomes 0700. A folder
// that must not be used shows as an empty installer_path; Start still succeeds, and the worker
// then reports error 0, as after a failed download, without asking the server.
TEST_F(SetupManagerTest, TheDownloadFolderIsPrivateOrNotUsedAtAll) {
  const std::string parent = home_.cache_home() + "/Zelvan/Zelvan.Parlevox";
  // An existing folder open to others is made private.
  fs::create_directories(download_dir_);
  fs::permissions(download_dir_, fs::perms::all);
  {
    SetupManager manager(nullptr, parameters_, false, services_);
    EXPECT_EQ(fs::status(download_dir_).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(parent).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string root;
    const char* reason;
  };
  const std::string elsewhere = home_.root() + "/elsewhere";
  // The order matters: the second case removes the symbolic link left by the first. fs::remove
  // deletes the link and not its target, so elsewhere is still there for the check that nothing
  // was written through it.
  const Case cases[] = {
      {"symbolic link",
       [&] {
         fs::remove_all(parent);
         fs::create_directories(elsewhere);
         fs::create_directory_symlink(elsewhere, parent);
       },
       home_.cache_home(), "is a symbolic link"},
      {"another user's",
       [&] {
         fs::remove(parent);
         fs::create_directories(download_dir_);
         ASSERT_EQ(::chown(download_dir_.c_str(), 65534, 65534), 0);
       },
       home_.cache_home(), "belongs to another user"},
      {"no cache folder", [] {}, "", nullptr},
  };
  // The mode checks above have run for any user by now. The whole table below runs only as root,
  // because chown to another user needs it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    services_.download_root = c.root;
    events_.Clear();
    SetupManager manager(&events_, parameters_, false, services_);
    EXPECT_EQ(manager.installer_path(), "");
    ASSERT_TRUE(manager.Start());
    EXPECT_EQ(manager.Wait(), 1u);
    EXPECT_EQ(events_.stages(), (std::vector<std::string>{"progress -1", "state 1", "error 0"}));
    if (c.reason != nullptr) {
      EXPECT_NE(Log().find(c.reason), std::string::npos);
    }
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(server_.server().RequestCount(), 0u);
}

// The local installer has the name a download would have, but lies beside module_path. It skips
// state 1 and the server and joins the usual path at state 3.
TEST_F(SetupManagerTest, ALocalInstallerBesideTheProgramIsRunAndRemoved) {
  const std::string folder = home_.root() + "/bin/";
  fs::create_directories(folder);
  services_.module_path = folder + "ParlevoxSetup";
  fs::copy_file(app_, services_.module_path);
  const std::string local = folder + DistributionFileName() + ".exe";
  parameters_.use_local_installer = true;
  for (const char* exit_code : {"0", "1"}) {
    SCOPED_TRACE(exit_code);
    // The manager removes the local installer after success and after failure, so each round needs
    // a new copy. Exit code 1 ends the second round before its hand-off.
    fs::copy_file(home_.root() + "/installer", local, fs::copy_options::overwrite_existing);
    fs::permissions(local, fs::perms::owner_all);
    ScopedEnvironmentVariable code("STANDIN_INSTALLER_EXIT_CODE", exit_code);
    events_.Clear();
    SetupManager manager(&events_, parameters_, false, services_);
    ASSERT_TRUE(manager.Start());
    EXPECT_EQ(manager.Wait(), exit_code[0] == '0' ? 0u : 1u);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(events_.stages().at(1), "state 3");
  }
  EXPECT_EQ(InstallerRuns().size(), 2u);
  EXPECT_EQ(InstallerRuns().at(0).at(0), local);
  EXPECT_EQ(HandOffs().size(), 1u);
  EXPECT_EQ(HandOffs().at(0).at(0), services_.module_path);
  EXPECT_EQ(server_.server().RequestCount(), 0u);
  EXPECT_EQ(Count(78361), 0u);
  EXPECT_EQ(Count(78414), 2u);
}

// A rejected file is deleted and reported as error 0 without state 3, so the refusal comes before
// the installation stage. module_path names a file that is not created here, as no case reaches
// the hand-off.
TEST_F(SetupManagerTest, ALocalInstallerThatFailsTheCheckIsNeitherStartedNorKept) {
  const std::string folder = home_.root() + "/bin/";
  fs::create_directories(folder);
  services_.module_path = folder + "ParlevoxSetup";
  const std::string local = folder + DistributionFileName() + ".exe";
  parameters_.use_local_installer = true;
  const std::string program = ReadFileText(BuiltProgram("standins/standin_installer"));
  SignWithTestPki(BuiltProgram("standins/standin_installer"), home_.root() + "/untrusted", "untrusted-signer");
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  };
  // Each case fails for its own reason: no signature, a genuine signature over other bytes, and a
  // matching signature from a signer the roots do not cover. program.size() is where the signature
  // begins in the signed installer, because signing appends it to the unchanged program.
  const Case cases[] = {
      {"unsigned", program, "is not signed. Error: 0x800b0100."},
      // The stand-in application would record a run if it were started.
      {"another program with a copied signature block",
       WithCopiedSignature(ReadFileText(app_), ReadFileText(home_.root() + "/installer"), program.size()),
       "[the file does not match its signature"},
      {"an untrusted signer", ReadFileText(home_.root() + "/untrusted"), "The signature is present, but not trusted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileText(local, c.bytes);
    fs::permissions(local, fs::perms::owner_all);
    events_.Clear();
    const std::size_t log_before = Log().size();
    SetupManager manager(&events_, parameters_, false, services_);
    ASSERT_TRUE(manager.Start());
    EXPECT_EQ(manager.Wait(), 1u);
    EXPECT_EQ(events_.stages(), (std::vector<std::string>{"progress -1", "error 0"}));
    EXPECT_NE(Log().find(c.line, log_before), std::string::npos) << Log().substr(log_before);
    EXPECT_FALSE(fs::exists(local));
  }
  EXPECT_TRUE(InstallerRuns().empty());
  EXPECT_TRUE(HandOffs().empty());
  EXPECT_EQ(server_.server().RequestCount(), 0u);
  EXPECT_EQ(Count(78414), 0u);
}

// The checker gives its honest verdict and swaps the file before it returns, that is, between
// check and start. Starting by path would run the script and create the marker. The recorded run
// still names the original path.
TEST_F(SetupManagerTest, TheInstallerStartsFromTheCheckedFileNotFromItsPath) {
  // Right after the check another program takes the file's place.
  const std::string marker = home_.root() + "/swapped-in-program-ran";
  services_.signature_checker = [&marker](const ReadOnlyFile& file, const StreamedDigest* streamed) {
    const bool verified = VerifyEmbeddedSignature(file, streamed, TestSigningRoots());
    // Removing first matters: writing into the existing file would change the very bytes that were
    // checked, while a new file under the same name leaves the opened one as it was.
    fs::remove(file.path());
    WriteFileText(file.path(), "#!/bin/sh\ntouch '" + marker + "'\n");
    fs::permissions(file.path(), fs::perms::owner_all);
    return verified;
  };
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(InstallerRuns(), (std::vector<Arguments>{{InstallerPath(), "-install", "0", "", "-disablestartprogram"}}));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SetupManagerTest, ASecondRunWaitsForTheFirstAndCanBeStoppedMeanwhile) {
  const std::string release = home_.root() + "/release";
  ScopedEnvironmentVariable hold("STANDIN_INSTALLER_HOLD_FILE", release);
  SetupManager first(nullptr, parameters_, /*silent=*/true, services_);
  RecordingSetupEvents events;
  SetupManager second(&events, parameters_, /*silent=*/false, services_);
  ASSERT_TRUE(first.Start());
  // Both workers end whatever happens below.
  const auto end_both = [&] {
    // The release file comes first, because first.Wait cannot return while its installer is held.
    // Stop and Wait on second may be repeats from the test body.
    WriteFileText(release, "go");
    second.Stop();
    second.Wait();
    return first.Wait();
  };
  // The first run holds the download while its installer runs.
  const bool installer_running = WaitUntil([&] { return InstallerRuns().size() == 1; });
  EXPECT_TRUE(installer_running);
  // The && keeps the order: second starts only once the first run's installer is running, so it
  // cannot get ahead and become the one that installs.
  const bool waiting = installer_running && second.Start() &&
                       WaitUntil([&] { return Log().find("waiting for it to end") != std::string::npos; });
  EXPECT_TRUE(waiting);
  if (!waiting) return static_cast<void>(end_both());
  second.Stop();
  EXPECT_EQ(second.Wait(), 1u);
  EXPECT_EQ(events.events(), std::vector<std::string>{"progress -1"});
  // The lock file lies beside the download folder and not in it: a folder "x/" has the lock
  // "x.lock". Removing the folder therefore does not remove the lock.
  EXPECT_NE(Log().find("SetupManager: another installation of this user is running; waiting for it to end [" +
                       download_dir_.substr(0, download_dir_.size() - 1) + ".lock]\r\n"),
            std::string::npos);
  EXPECT_NE(Log().find("SetupManager: stopped while waiting for the other installation\r\n"), std::string::npos);
  // The stopped run neither fetched anything nor cleaned up the first one's download.
  EXPECT_TRUE(fs::exists(InstallerPath()));
  EXPECT_EQ(server_.server().RequestCount(), 1u);
  EXPECT_EQ(end_both(), 0u);
  EXPECT_FALSE(fs::exists(download_dir_));
  EXPECT_EQ(InstallerRuns().size(), 1u);
}

TEST_F(SetupManagerTest, TheVerifiedInstallerRunsAsItsOwnersOnly) {
  // A signed shell script: the shell stops at "exit", before the signature's bytes.
  const std::string mode_file = home_.root() + "/mode";
  WriteFileText(home_.root() + "/script", "#!/bin/sh\nstat -L -c %a \"$0\" > '" + mode_file + "'\nexit 0\n");
  SignWithTestPki(home_.root() + "/script", home_.root() + "/signed-script");
  server_.ServeFile(ReadFileText(home_.root() + "/signed-script"));
  ASSERT_EQ(Run(), 0u);
  EXPECT_EQ(ReadFileText(mode_file), "700\n");
}

// A process killed by a signal has no exit code, so -1 is logged instead. It gives error 2, like
// the exit codes 1 and 255. The shell dies in its second line, before the signature's bytes could
// be run.
TEST_F(SetupManagerTest, AnInstallerEndedByASignalFailsWithMinusOne) {
  WriteFileText(home_.root() + "/script", "#!/bin/sh\nkill -KILL $$\n");
  SignWithTestPki(home_.root() + "/script", home_.root() + "/signed-script");
  server_.ServeFile(ReadFileText(home_.root() + "/signed-script"));
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(events_.stages().back(), "error 2");
  EXPECT_NE(Log().find("LaunchInstaller() failed with error code: -1\r\n"), std::string::npos);
  EXPECT_TRUE(HandOffs().empty());
}

// Two full runs over the same file: the first, without the flag, must leave it alone, and the
// second moves its content to win_settings.xml.
TEST_F(SetupManagerTest, TheEmbeddedSettingsAreMigratedWhenAsked) {
  const std::string data = home_.data_directory();
  fs::create_directories(data);
  WriteFileText(data + "win_settings_embedded.xml", "<embedded/>");
  ASSERT_EQ(Run(), 0u);
  EXPECT_TRUE(fs::exists(data + "win_settings_embedded.xml"));
  parameters_.migrate_embedded_settings = true;
  ASSERT_EQ(Run(), 0u);
  EXPECT_FALSE(fs::exists(data + "win_settings_embedded.xml"));
  EXPECT_EQ(ReadFileText(data + "win_settings.xml"), "<embedded/>");
  EXPECT_NE(Log().find("SETTINGS_MIGRATION Migration finished successfully"), std::string::npos);
}

// The rows fix the rule: -startharbor is used if the run is not silent or launch_harbor is set,
// unless delay_autostart is set, which wins over both. Otherwise it is -retranslate, without
// -nosendtelemetry at the end. Wizard mode 1 adds -hidewizard, 2 adds -hidewizardcomplete, 0 and
// -1 add nothing.
TEST(HandOffArgumentsTest, FormFollowsSilentLaunchHarborAndDelayAutostart) {
  struct Case {
    bool silent, launch_harbor, delay_autostart, nolicence;
    int wizard_mode;
    Arguments expected;
  };
  const Case cases[] = {
      {true, false, false, false, 0, {"-retranslate", "-settoken", "t"}},
      {true, true, false, false, 0, {"-startharbor", "-settoken", "t", "-nosendtelemetry"}},
      {false, false, false, false, -1, {"-startharbor", "-settoken", "t", "-nosendtelemetry"}},
      {false, false, true, false, 0, {"-retranslate", "-settoken", "t"}},
      {true, true, true, true, 1, {"-retranslate", "-settoken", "t", "-nolicence", "-hidewizard"}},
      {false,
       true,
       false,
       true,
       2,
       {"-startharbor", "-settoken", "t", "-nolicence", "-hidewizardcomplete", "-nosendtelemetry"}},
  };
  for (const Case& c : cases) {
    SetupParameters parameters;
    parameters.token = "t";
    parameters.launch_harbor = c.launch_harbor;
    parameters.delay_autostart = c.delay_autostart;
    parameters.nolicence = c.nolicence;
    parameters.wizard_mode = c.wizard_mode;
    EXPECT_EQ(HandOffArguments(parameters, c.silent), c.expected);
  }
}

// Spaces and quotes do not split the user text, while forwarded_options is split at its spaces.
// user_texts() holds positions in values(): after -install and 4242 the text stands at 2.
TEST(InstallerArgumentsTest, TheUserTextIsOneArgumentAsGiven) {
  SetupParameters parameters;
  EXPECT_EQ(InstallerArguments(parameters, false).values(), (Arguments{"-install", "0", "", "-disablestartprogram"}));
  parameters.user_pid = 4242;
  parameters.user_pid_text = "a \"b\" c\\\\";
  parameters.forwarded_options = " -nowizardfocus -norestart";
  const LaunchArguments arguments = InstallerArguments(parameters, true);
  EXPECT_EQ(arguments.values(), (Arguments{"-install", "4242", "a \"b\" c\\\\", "-disablestartprogram", "-silent",
                                           "-nowizardfocus", "-norestart"}));
  EXPECT_EQ(arguments.user_texts(), std::vector<std::size_t>{2});
}

// The log shows the installer's command line as Windows builds it: the user
// text always in double quotes, its trailing backslashes doubled.
TEST(InstallerArgumentsTest, TheLoggedCommandLineQuotesTheUserText) {
  // Backslashes inside the text stay single, as in C:\Some; only those before the closing quote
  // are doubled, since they would otherwise escape it. A token option within the user text is
  // masked too, so "-settoken secret" is shown as "-settoken XXX".
  const struct {
    int user_pid;
    const char* user_pid_text;
    const char* shown;
  } cases[] = {
      {0, "", R"("/i" -install 0 "" -disablestartprogram)"},
      {1234, "abc", R"("/i" -install 1234 "abc" -disablestartprogram)"},
      {4242, "C:\\Some Dir\\", R"("/i" -install 4242 "C:\Some Dir\\" -disablestartprogram)"},
      {7, "x\\", R"("/i" -install 7 "x\\" -disablestartprogram)"},
      {7, "x\\\\", R"("/i" -install 7 "x\\\\" -disablestartprogram)"},
      {7, "-settoken secret", R"("/i" -install 7 "-settoken XXX" -disablestartprogram)"},
  };
  for (const auto& c : cases) {
    SetupParameters parameters;
    parameters.user_pid = c.user_pid;
    parameters.user_pid_text = c.user_pid_text;
    EXPECT_EQ(LoggedCommandLine("/i", InstallerArguments(parameters, false)), c.shown) << c.user_pid_text;
  }
}

}  // namespace
}  // namespace parlevox::testing
