// The wizard's journey through real processes on a private Xvfb display: the
// stamped ParlevoxSetup's window against zelvan-services, the demo product's
// installer and its "signed in" window; and the window closed during a slow
// download.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/end_to_end_run.h"
#include "support/xvfb_display.h"
#include "system/registry.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr char kWizardTitle[] = "Zelvan.Parlevox installation wizard";
constexpr char kApplicationTitle[] = "Zelvan Parlevox";

class EndToEndWizardTest : public ::testing::Test {
 protected:
  // The stamped program with a display, as a user starts it: no options.
  std::unique_ptr<ChildProcess> StartWizard(EndToEndRun& run) {
    ProcessOptions options = run.services().RunOptions(run.home());
    std::erase(options.unset, "DISPLAY");
    options.environment["DISPLAY"] = display_.name();
    options.environment["LANGUAGE"] = "en";
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";  // GTK keeps its caches until the end
    return std::make_unique<ChildProcess>(std::vector<std::string>{run.services().program()}, options);
  }

  XWindowId WaitForWindow(const std::string& title, bool dialog = false) {
    XWindowId found = 0;
    XvfbDisplay::WaitUntil(
        [&] {
          for (XWindowId window : display_.MappedWindows(title)) {
            if (display_.IsTransient(window) == dialog) found = window;
          }
          return found != 0;
        },
        seconds(60));
    return found;
  }

  XvfbDisplay display_;
};

TEST_F(EndToEndWizardTest, TheWindowInstallsAndTheApplicationSaysTheUserIsSignedIn) {
  EndToEndRun run({"--auto-confirm", "0"});
  auto setup = StartWizard(run);
  ASSERT_NE(WaitForWindow(kWizardTitle), 0u) << setup->Output();
  const ProcessResult result = setup->Wait(seconds(120));
  EXPECT_EQ(result.exit_code, 0) << result.err << run.RunLog();
  EXPECT_TRUE(display_.MappedWindows(kWizardTitle).empty());

  // The application, started after the installation, shows its window; the user closes it.
  const XWindowId application = WaitForWindow(kApplicationTitle);
  ASSERT_NE(application, 0u) << run.RunLog();
  display_.RequestClose(application);
  EXPECT_TRUE(XvfbDisplay::WaitUntil([&] { return display_.MappedWindows(kApplicationTitle).empty(); }, seconds(30)));

  const std::string app = run.ApplicationPath();
  EXPECT_EQ(ReadTargetPath(), app);
  const std::vector<std::string> demo = run.DemoLog();
  ASSERT_EQ(demo.size(), 3u);
  EXPECT_EQ(demo[0], "installed " + app + " (options: 0  -disablestartprogram)");
  EXPECT_EQ(demo[1], "started [-settoken \"XXX\" -exit]: signed in");
  EXPECT_EQ(demo[2], "started [-aftersetup]: signed in");
  std::uint32_t state = 0;
  EXPECT_TRUE(ReadProductDword("ALState", &state));
  EXPECT_EQ(state, 5u);
  EXPECT_FALSE(fs::exists(run.DownloadFolder()));

  // The wizard's run sent its events and those of the post-install run at once; nothing waits.
  ASSERT_EQ(run.TrackerLines().size(), 1u);
  const std::map<std::string, long> events = run.AcceptedEvents();
  for (const char* event : {"78253", "78361", "78365", "78863"}) {
    EXPECT_EQ(events.count(event) ? events.at(event) : 0, 1) << event;
  }
  EXPECT_EQ(events.at("78806"), 1);
  EXPECT_EQ(events.count("78406"), 0u) << "not a silent run";
  EXPECT_FALSE(fs::exists(run.EventsFile()));
}

TEST_F(EndToEndWizardTest, ClosingTheWindowDuringASlowDownloadAndAnsweringYesLeavesNothing) {
  EndToEndRun run({"--rate", "100000"});
  auto setup = StartWizard(run);
  const XWindowId window = WaitForWindow(kWizardTitle);
  ASSERT_NE(window, 0u) << setup->Output();
  run.services().WaitForLine("distribution GET");
  display_.RequestClose(window);
  const XWindowId question = WaitForWindow(kWizardTitle, true);
  ASSERT_NE(question, 0u);
  display_.PressKey(question, "alt+y");
  const ProcessResult result = setup->Wait(seconds(60));
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_TRUE(display_.MappedWindows(kWizardTitle).empty());

  EXPECT_FALSE(fs::exists(run.DownloadFolder()));
  EXPECT_FALSE(fs::exists(run.ApplicationPath()));
  EXPECT_TRUE(ReadTargetPath().empty());
  EXPECT_TRUE(run.DemoLog().empty()) << "the product installer never ran";
  // The run's events reached the tracker: the closed window (78260) and the failed run (78360).
  ASSERT_EQ(run.TrackerLines().size(), 1u);
  const std::map<std::string, long> events = run.AcceptedEvents();
  EXPECT_EQ(events.count("78260") ? events.at("78260") : 0, 1);
  EXPECT_EQ(events.count("78360") ? events.at("78360") : 0, 1);
  EXPECT_EQ(events.count("78365"), 0u);
}

}  // namespace
}  // namespace parlevox::testing
