// The wizard's behaviour without a window: the real setup manager against the
// HTTPS distribution test server and the signed stand-in installer, its events
// carried over by the dispatcher to a main context of the test's own, a fake
// window and fake message boxes.
#include "wizard/setup_dialog_rules.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/logging.h"
#include "installation/signature_verification.h"
#include "log/log_file.h"
#include "support/installation_environment.h"
#include "support/process_runner.h"
#include "support/recording_prompt.h"
#include "support/scoped_environment.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_telemetry_collector.h"
#include "support/test_signing.h"
#include "system/localized_text.h"
#include "telemetry/events.h"
#include "telemetry/telemetry_collector.h"
#include "wizard/setup_progress_page.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Destroys itself as the GTK window does: the end rule, then the loop's end.
class FakeWindow : public WizardWindow {
 public:
  explicit FakeWindow(GMainContext* context) : context_(context) {}

  void StateShown(SetupState state) override { states.push_back(static_cast<int>(state)); }
  void Hide() override { hidden = true; }
  // May be called more than once; only the first call asks the rules for the result. The flag is
  // set before End() so that a call coming back in from there does nothing.
  void Destroy() override {
    if (destroyed) return;
    destroyed = true;
    result = rules->End();
  }
  // Leaves the destruction to a later turn of the loop instead of doing it inside the caller,
  // which may still be at work in the rules. The context keeps its own reference to the source
  // once it is attached, so the local one is given up.
  void PostClose() override {
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
          static_cast<FakeWindow*>(data)->Destroy();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(idle, context_);
    g_source_unref(idle);
  }
  // Answers no unless the test supplies on_question. That function runs while the question counts
  // as open, so a test can watch what happens meanwhile.
  MessageBoxAnswer AskToQuit(const std::string& text, const std::string& caption) override {
    questions.push_back(caption + ": " + text);
    return on_question ? on_question() : MessageBoxAnswer::kNo;
  }
  Prompt& prompt() override { return boxes; }
  std::optional<ProxyLogin> AskProxyCredentials(const std::string& proxy, const std::string& user) override {
    login_questions.push_back(proxy + " " + user);
    return on_login_question ? on_login_question() : std::nullopt;
  }

  // Has to be set before the window can be destroyed, as Destroy() calls End() through it. The
  // rules need the window to be built, so the link back is made afterwards.
  SetupDialogRules* rules = nullptr;
  std::vector<int> states;
  std::vector<std::string> questions;
  std::function<MessageBoxAnswer()> on_question;
  std::vector<std::string> login_questions;
  std::function<std::optional<ProxyLogin>()> on_login_question;
  RecordingPrompt boxes{MessageBoxAnswer::kNo};
  bool hidden = false;
  bool destroyed = false;
  // A value that no test expects, so a window that never reached End() cannot pass for one with a
  // real result.
  std::uint32_t result = 99;

 private:
  GMainContext* context_;
};

class SetupDialogRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_.Create("en", 96, 1, nullptr);
    SetupServices services = DefaultSetupServices();
    services.module_path = BuiltProgram("standins/standin_app");  // the hand-off is recorded by the stand-in
    services.distribution_base_url = installation_.server().BaseUrl();
    services.signature_checker = [](const ReadOnlyFile& file, const StreamedDigest* streamed) {
      return VerifyEmbeddedSignature(file, streamed, TestSigningRoots());
    };
    rules_ = std::make_unique<SetupDialogRules>(SetupParameters{}, window_, page_, services);
    window_.rules = rules_.get();
  }
  // A held installer is let go first, so that End() is not left with one that cannot finish.
  // Events still queued are then run off before the context is given up.
  void TearDown() override {
    installation_.ReleaseInstaller();
    rules_->End();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }

  // Runs the test's loop until the condition holds; false after a minute.
  bool RunUntil(const std::function<bool()>& condition) {
    // The iteration does not block, so the deadline is checked even when no event comes. It sleeps
    // 5 ms only when nothing was dispatched, which keeps a burst of events moving quickly.
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  bool RunToTheEnd() {
    return RunUntil([this] { return window_.destroyed; });
  }
  // Looks at the last state shown, since earlier ones stay in the list; 1 is the state of the
  // download.
  bool Downloading() { return !window_.states.empty() && window_.states.back() == 1; }

  std::uint32_t Count(int code) {
    const auto items = TelemetryCollector::Instance().Items();
    const auto found = items.find(std::to_string(code));
    return found == items.end() ? 0 : found->second->count;
  }

  // Stays first: the environment variables and the logger below take their values from it.
  InstallationEnvironment installation_;
  // The stand-ins are started by the manager in this process: their settings go through its environment.
  ScopedEnvironmentVariable installer_record_{"STANDIN_INSTALLER_RECORD",
                                              installation_.environment()["STANDIN_INSTALLER_RECORD"]};
  ScopedEnvironmentVariable app_record_{"STANDIN_APP_RECORD", installation_.environment()["STANDIN_APP_RECORD"]};
  ScopedEnvironmentVariable app_source_{"STANDIN_APP_SOURCE", installation_.environment()["STANDIN_APP_SOURCE"]};
  ScopedEnvironmentVariable installer_exit_{"STANDIN_INSTALLER_EXIT_CODE", std::nullopt};
  ScopedEnvironmentVariable hold_{"STANDIN_INSTALLER_HOLD_FILE", std::nullopt};
  // A context of its own, so that only the test's calls to iterate it dispatch events. It is
  // declared before window_, which is built with it.
  GMainContext* context_ = g_main_context_new();
  FakeWindow window_{context_};
  SetupProgressPage page_;
  // Declared after the window and the page it refers to, so it is destroyed before them.
  std::unique_ptr<SetupDialogRules> rules_;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(installation_.home().root() + "/run")};
  ScopedTelemetryCollector telemetry_;
};

// Download, installation and end appear as states 1, 3 and 5, with nobody closing the window: the
// run finishes by itself and asks nothing.
TEST_F(SetupDialogRulesTest, AWholeInstallationShowsItsStagesAndEndsByItselfWithZero) {
  installation_.server().ServeFile(installation_.installer());
  rules_->Start(context_);
  ASSERT_TRUE(RunToTheEnd());
  EXPECT_EQ(window_.result, 0u);
  EXPECT_EQ(window_.states, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(page_.mode(), BarMode::kMarquee) << "the marquee over the bar while the installer ran";
  EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
  EXPECT_EQ(installation_.ApplicationRuns().size(), 1u) << "the hand-off";
  EXPECT_TRUE(window_.questions.empty());
  EXPECT_TRUE(window_.boxes.shown.empty());
  EXPECT_EQ(Count(events::kWizardClosedEarly), 0u);
}

TEST_F(SetupDialogRulesTest, ClosingDuringTheDownloadPausesAndAsksAndNoLetsItContinue) {
  installation_.ServeSlowly(3s);
  rules_->Start(context_);
  // Waits for a determinate bar as well as the state, so the transfer is really under way when the
  // close comes.
  ASSERT_TRUE(RunUntil([this] { return Downloading() && page_.mode() == BarMode::kDeterminate; }));
  // The worker holds at its next chunk: while the question is open hardly any
  // event comes, where an unpaused download raises one every 25 ms or so.
  std::size_t wake_ups_while_asked = 0;
  // First drains what was queued before the pause, then waits 600 ms and counts what arrived in
  // that time. At one event every 25 ms an unpaused download would bring about 24; up to 2 are let
  // through for a chunk already on its way.
  window_.on_question = [&] {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    std::this_thread::sleep_for(600ms);
    while (g_main_context_iteration(context_, FALSE)) ++wake_ups_while_asked;
    return MessageBoxAnswer::kNo;
  };
  // Close() returns only after the question was answered, so its outcome can be checked without
  // running the loop.
  rules_->Close();
  ASSERT_EQ(window_.questions.size(), 1u);
  EXPECT_EQ(window_.questions[0], LocalizedText(15) + ": " + LocalizedText(1));
  EXPECT_LE(wake_ups_while_asked, 2u);
  EXPECT_FALSE(window_.destroyed);
  ASSERT_TRUE(RunToTheEnd());
  EXPECT_EQ(window_.result, 0u);
  EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
  EXPECT_EQ(Count(events::kWizardClosedEarly), 0u);
}

TEST_F(SetupDialogRulesTest, ClosingDuringTheDownloadAnsweredYesStopsWithOne) {
  // Slow enough that the download cannot finish by itself while the test is closing it.
  installation_.ServeSlowly(60s);
  rules_->Start(context_);
  ASSERT_TRUE(RunUntil([this] { return Downloading(); }));
  window_.on_question = [] { return MessageBoxAnswer::kYes; };
  // No loop turn follows before the checks: the window must already be gone when Close() returns.
  rules_->Close();
  EXPECT_TRUE(window_.destroyed) << "the window goes at once, after the worker noticed the stop";
  EXPECT_EQ(window_.result, 1u);
  EXPECT_EQ(Count(events::kWizardClosedEarly), 1u);
  EXPECT_TRUE(installation_.InstallerRuns().empty());
  rules_->Close();
  EXPECT_EQ(Count(events::kWizardClosedEarly), 1u) << "a closed window closes once";
}

TEST_F(SetupDialogRulesTest, ClosingWhileInstallingDoesNothing) {
  installation_.server().ServeFile(installation_.installer());
  installation_.HoldInstaller();
  // Has to be in place before Start(), because the installer is started by this process and takes
  // its environment from it. It overrides the fixture's unset variable until the end of the test.
  ScopedEnvironmentVariable hold("STANDIN_INSTALLER_HOLD_FILE",
                                 installation_.environment()["STANDIN_INSTALLER_HOLD_FILE"]);
  rules_->Start(context_);
  ASSERT_TRUE(RunUntil([this] { return rules_->state() == SetupState::kInstalling; }));
  // The request is dropped, not put off: no question is asked, and after the release the
  // installation ends with 0 like an undisturbed one.
  rules_->Close();
  EXPECT_TRUE(window_.questions.empty());
  EXPECT_FALSE(window_.destroyed);
  installation_.ReleaseInstaller();
  ASSERT_TRUE(RunToTheEnd());
  EXPECT_EQ(window_.result, 0u);
  EXPECT_EQ(Count(events::kWizardClosedEarly), 0u);
}

// Hiding only takes the window out of sight and counts an event. The hand-off still starts the
// application and the result is still 0.
TEST_F(SetupDialogRulesTest, EnterHidesAndCountsWhileTheInstallationGoesOn) {
  installation_.server().ServeFile(installation_.installer());
  rules_->Start(context_);
  rules_->Hide();
  EXPECT_TRUE(window_.hidden);
  EXPECT_EQ(Count(events::kWizardHidden), 1u);
  ASSERT_TRUE(RunToTheEnd());
  EXPECT_EQ(window_.result, 0u);
  EXPECT_EQ(installation_.ApplicationRuns().size(), 1u);
}

// Start() was never called, so there is no download to pause and nothing to ask about. The early
// close is counted even so, but the result is 0 and not the 1 of a stopped download.
TEST_F(SetupDialogRulesTest, WithoutAManagerClosingStopsAtOnceWithZero) {
  rules_->Close();
  EXPECT_TRUE(window_.destroyed);
  EXPECT_EQ(window_.result, 0u);
  EXPECT_EQ(Count(events::kWizardClosedEarly), 1u);
  EXPECT_TRUE(window_.questions.empty());
}

TEST_F(SetupDialogRulesTest, ErrorsClearTheBarShowTheirBoxAndCloseTheWindow) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int event;
    int text;
    const char* cause;  // the first line under the text
    MessageBoxIcon icon;
    MessageBoxButtons buttons;
  };
  // The two installer failures share text 12 and the icon; they differ in the event and in the
  // cause line, which carries the exit code.
  const Case cases[] = {
      {"download fails",
       [&] { installation_.server().Serve([](const RecordedRequest&, std::size_t) { return Respond(404); }); },
       events::kDownloadFailed, 4, "HTTP status 404\n", MessageBoxIcon::kWarning, MessageBoxButtons::kOk},
      {"installer fails", [&] { ::setenv("STANDIN_INSTALLER_EXIT_CODE", "1", 1); }, events::kInstallFailed, 12,
       "installer exited with 1\n", MessageBoxIcon::kError, MessageBoxButtons::kYesNo},
      {"installer fails with 2", [&] { ::setenv("STANDIN_INSTALLER_EXIT_CODE", "2", 1); }, events::kInstallFailedCode2,
       12, "installer exited with 2\n", MessageBoxIcon::kError, MessageBoxButtons::kYesNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelemetryCollector::Instance().Clear();
    // Serving the file again undoes the 404 answer of an earlier case. It must come before
    // prepare(), which may replace it.
    installation_.server().ServeFile(installation_.installer());
    c.prepare();
    // A window can be destroyed only once and the rules belong to one run, so each case gets its
    // own set. The rules are declared last and so are destroyed before the window and page they
    // use.
    FakeWindow window(context_);
    SetupProgressPage page;
    page.Create("en", 96, 1, nullptr);
    SetupServices services = DefaultSetupServices();
    services.distribution_base_url = installation_.server().BaseUrl();
    services.signature_checker = [](const ReadOnlyFile& file, const StreamedDigest* streamed) {
      return VerifyEmbeddedSignature(file, streamed, TestSigningRoots());
    };
    SetupDialogRules rules(SetupParameters{}, window, page, services);
    window.rules = &rules;
    rules.Start(context_);
    ASSERT_TRUE(RunUntil([&] { return window.destroyed; }));
    EXPECT_EQ(window.result, 1u);
    EXPECT_EQ(Count(c.event), 1u);
    ASSERT_EQ(window.boxes.shown.size(), 1u);
    EXPECT_EQ(window.boxes.shown[0].text, LocalizedText(c.text));
    EXPECT_TRUE(window.boxes.shown[0].details.starts_with(c.cause)) << window.boxes.shown[0].details;
    EXPECT_EQ(window.boxes.shown[0].caption, LocalizedText(14));
    EXPECT_EQ(window.boxes.shown[0].icon, c.icon);
    EXPECT_EQ(window.boxes.shown[0].buttons, c.buttons);
    EXPECT_EQ(page.mode(), BarMode::kNone) << "the bar is cleared";
  }
}

// A hand-off that cannot start comes after the installation succeeded: the
// box says that the application could not be started, and the window still
// ends with the manager's 0.
TEST_F(SetupDialogRulesTest, AHandOffThatCannotStartSaysSoAndEndsWithZero) {
  // The installer itself succeeds here; only the program path points into a directory that does
  // not exist, so the failure comes at the hand-off.
  installation_.server().ServeFile(installation_.installer());
  SetupServices services = DefaultSetupServices();
  services.module_path = installation_.home().root() + "/gone/ParlevoxSetup";
  services.distribution_base_url = installation_.server().BaseUrl();
  services.signature_checker = [](const ReadOnlyFile& file, const StreamedDigest* streamed) {
    return VerifyEmbeddedSignature(file, streamed, TestSigningRoots());
  };
  // Replaces the rules made in SetUp, because the services are passed in when they are built. The
  // window has to be pointed at the new object, as the old one is destroyed by this assignment.
  rules_ = std::make_unique<SetupDialogRules>(SetupParameters{}, window_, page_, services);
  window_.rules = rules_.get();
  rules_->Start(context_);
  ASSERT_TRUE(RunToTheEnd());
  EXPECT_EQ(window_.result, 0u);
  ASSERT_EQ(window_.boxes.shown.size(), 1u);
  EXPECT_EQ(window_.boxes.shown[0].text, LocalizedText(kApplicationNotStartedText));
  EXPECT_EQ(window_.boxes.shown[0].caption, LocalizedText(15));
  EXPECT_EQ(window_.boxes.shown[0].icon, MessageBoxIcon::kError);
  EXPECT_EQ(page_.mode(), BarMode::kNone);
}

// Any other unexpected error keeps its general text.
TEST_F(SetupDialogRulesTest, AnyOtherUnexpectedErrorShowsTheGeneralText) {
  // The error is reported straight to the rules, without a manager. The close it causes is carried
  // out by the loop, so the test still has to run to the end.
  rules_->OnError(SetupError::kUnexpectedError);
  ASSERT_TRUE(RunToTheEnd());
  ASSERT_EQ(window_.boxes.shown.size(), 1u);
  // The numbers are the reverse of the named failures: there 14 is the caption, here it is the
  // text and 15 the caption.
  EXPECT_EQ(window_.boxes.shown[0].text, LocalizedText(14));
  EXPECT_EQ(window_.boxes.shown[0].caption, LocalizedText(15));
}

// No step on Linux extracts, but the reaction stands for a manager that reports it.
TEST_F(SetupDialogRulesTest, AnExtractErrorShowsItsBoxAndClosesTheWindow) {
  // Like the failed download this box has only an OK button. The result is 0 rather than 1 because
  // it comes from the manager, not from the error.
  rules_->OnError(SetupError::kExtractFailed);
  ASSERT_TRUE(RunToTheEnd());
  ASSERT_EQ(window_.boxes.shown.size(), 1u);
  EXPECT_EQ(window_.boxes.shown[0].text, LocalizedText(21));
  EXPECT_EQ(window_.boxes.shown[0].caption, LocalizedText(14));
  EXPECT_EQ(window_.boxes.shown[0].buttons, MessageBoxButtons::kOk);
  EXPECT_EQ(window_.result, 0u) << "no manager ran";
}

}  // namespace
}  // namespace parlevox::testing
