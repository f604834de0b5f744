// The built program's wizard installation without a display: its terminal
// face on a pseudo-terminal (or plain pipes), against the HTTPS distribution
// test server and the signed stand-in installer.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "support/child_process.h"
#include "support/installation_environment.h"
#include "support/process_runner.h"
#include "support/standin_record.h"

namespace parlevox::testing {
namespace {

using namespace std::chrono_literals;

// A test first decides how the server answers, then calls StartSetup, waits for text to time its
// input, and ends with WaitForEnd. StartSetup replaces setup_, so one test can run the program
// several times while the installation environment and its records carry on.
class TerminalFaceTest : public ::testing::Test {
 protected:
  // The tests compare English texts, so the language is fixed before the environment is copied
  // into a run.
  void SetUp() override { installation_.environment()["LANGUAGE"] = "en"; }

  void StartSetup(bool terminal) {
    ProcessOptions options;
    options.environment = installation_.environment();
    // With neither variable set the program finds no display and uses its terminal face, even when
    // the tests are started from a desktop.
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.terminal_input = terminal;
    setup_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("ParlevoxSetup")}, options);
  }
  bool WaitFor(const std::string& text) { return setup_->WaitForOutput(text, 60s); }
  ProcessResult WaitForEnd() { return setup_->Wait(120s); }

  InstallationEnvironment installation_;
  std::unique_ptr<ChildProcess> setup_;
};

TEST_F(TerminalFaceTest, OnATerminalTheBarIsRedrawnInPlaceAndEachStageHasItsLine) {
  // The slow answer stretches the download so that the bar is also drawn at stages between start
  // and end.
  installation_.ServeSlowly(2s);
  StartSetup(/*terminal=*/true);
  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string& shown = result.err;
  // The terminal turns each line feed into CR LF; the test on pipes expects bare line feeds.
  const std::size_t downloading = shown.find("Downloading Zelvan.Parlevox...\r\n");
  const std::size_t full_bar = shown.find("\r[" + std::string(40, '#') + "] 100%\r\n");
  const std::size_t installing = shown.find("Installing Zelvan.Parlevox...\r\n");
  const std::size_t installed = shown.find("Zelvan.Parlevox is installed.\r\n");
  ASSERT_NE(downloading, std::string::npos) << shown;
  ASSERT_NE(full_bar, std::string::npos) << shown;
  EXPECT_LT(downloading, full_bar);
  EXPECT_LT(full_bar, installing);
  EXPECT_LT(installing, installed);
  // The bar has 40 places, so 50% fills 20 and leaves 20 dots. The number is padded to three
  // places, which gives two spaces before 50 and one before 100.
  EXPECT_NE(shown.find("\r[" + std::string(20, '#') + std::string(20, '.') + "]  50%"), std::string::npos);
  EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
  EXPECT_EQ(WaitForStandinRuns(installation_.environment()["STANDIN_APP_RECORD"], 1).size(), 1u);
}

TEST_F(TerminalFaceTest, WithoutATerminalTheProgressIsALinePerTenPercent) {
  installation_.server().ServeFile(installation_.installer());
  StartSetup(/*terminal=*/false);
  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // One unbroken string, so a missing, repeated or extra progress line fails the test.
  EXPECT_NE(result.err.find("Downloading Zelvan.Parlevox...\n0%\n10%\n20%\n30%\n40%\n50%\n60%\n70%\n80%\n90%\n100%\n"
                            "Installing Zelvan.Parlevox...\nZelvan.Parlevox is installed.\n"),
            std::string::npos)
      << result.err;
  // A carriage return would mean the bar was redrawn in place, which is useless in a pipe or a
  // file.
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

TEST_F(TerminalFaceTest, CtrlCDuringTheDownloadAsksAndTheAnswerDecides) {
  // The installer counts add up over the cases, as all share one environment: "n" makes 1, a bare
  // Enter makes 2, and "y" leaves it at 2.
  const struct {
    const char* answer;
    int exit_code;
    std::size_t installer_runs;
  } cases[] = {{"n\n", 0, 1}, {"\n", 0, 2}, {"y\n", 1, 2}};  // No is the default
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.answer)));
    // When the installation goes on, the download should finish soon; for "y" it must still be
    // running when the answer arrives.
    installation_.ServeSlowly(c.exit_code == 0 ? 3s : 60s);
    StartSetup(/*terminal=*/true);
    // The first percentage shows that the download has begun, so the interrupt meets it there and
    // not during start-up.
    ASSERT_TRUE(WaitFor("%")) << setup_->Output();
    setup_->SendTerminalInterrupt();
    ASSERT_TRUE(
        WaitFor("Zelvan.Parlevox installation wizard: Are you sure you want to quit the Zelvan.Parlevox "
                "installation wizard?\r\nYes or No? [y/N] "))
        << setup_->Output();
    setup_->Write(c.answer);
    const ProcessResult result = WaitForEnd();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(installation_.InstallerRuns().size(), c.installer_runs);
  }
}

TEST_F(TerminalFaceTest, AnInterruptWithoutATerminalToAskStopsTheInstallation) {
  installation_.ServeSlowly(60s);
  StartSetup(/*terminal=*/false);
  // Waits for the first progress line, so the signal arrives during the download.
  ASSERT_TRUE(WaitFor("0%\n")) << setup_->Output();
  ::kill(setup_->pid(), SIGINT);
  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_TRUE(installation_.InstallerRuns().empty());
}

TEST_F(TerminalFaceTest, CtrlCWhileInstallingReachesNeitherTheWizardNorTheInstaller) {
  installation_.server().ServeFile(installation_.installer());
  // The installer is held so that the interrupt surely falls into the installation stage.
  installation_.HoldInstaller();
  StartSetup(/*terminal=*/true);
  ASSERT_TRUE(WaitFor("Installing Zelvan.Parlevox...")) << setup_->Output();
  // The line on the screen does not prove that the installer is running; its own record does.
  ASSERT_EQ(WaitForStandinRuns(installation_.environment()["STANDIN_INSTALLER_RECORD"], 1).size(), 1u);
  setup_->SendTerminalInterrupt();
  // Nothing should happen, and that cannot be waited for, so a wrongly delivered interrupt gets
  // half a second to take effect before the installer goes on.
  std::this_thread::sleep_for(500ms);
  installation_.ReleaseInstaller();
  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find("Are you sure"), std::string::npos);
  EXPECT_EQ(WaitForStandinRuns(installation_.environment()["STANDIN_APP_RECORD"], 1).size(), 1u) << "installed";
}

TEST_F(TerminalFaceTest, AFailedDownloadShowsItsTextAndEndsWithOne) {
  ResponsePlan stalled = Respond(200, std::string(100000, 'x'));
  // The answer stops after 1000 of 100000 bytes, which trips the one-second stall limit set below.
  stalled.hold_after_body_bytes = 1000;
  const struct {
    const char* name;
    ResponsePlan answer;
    const char* cause;  // the line under the text, before the advice
  } cases[] = {{"not found", Respond(404), "HTTP status 404"}, {"stalled", stalled, "stalled, no data for 1 s"}};
  const std::string settings = installation_.environment()["PARLEVOX_SETUP_SETTINGS"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case starts its request count at zero; the settings file is rewritten
    // to name it before the program starts.
    DistributionTestServer server;
    WriteFileText(settings, server.SettingsText("stall_seconds = 1\n"));
    server.Serve([&c](const RecordedRequest&, std::size_t) { return c.answer; });
    StartSetup(/*terminal=*/true);
    // Text and cause are searched as one string, so the cause must stand on the very next line.
    ASSERT_TRUE(WaitFor("An error occurred while installing Zelvan.Parlevox: Unable to download Zelvan.Parlevox.\r\n" +
                        std::string(c.cause)))
        << setup_->Output();
    ASSERT_TRUE(WaitFor("Press Enter to continue. ")) << setup_->Output();
    // The program waits for this Enter before it exits with 1.
    setup_->Write("\n");
    const ProcessResult result = WaitForEnd();
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // Either failure is tried again: four requests are made in all.
    EXPECT_EQ(server.Requests().size(), 4u);
  }
}

}  // namespace
}  // namespace parlevox::testing
