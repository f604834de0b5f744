// The wizard as assistive technology sees it: the built program installs
// from the HTTPS distribution test server on a private Xvfb display, with a
// session bus and the AT-SPI registry of the test's own, and the test reads
// the accessible tree and its events from a separate process, as a screen
// reader does. Keys are typed into whichever window has the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/accessibility_bus.h"
#include "support/child_process.h"
#include "support/installation_environment.h"
#include "support/process_runner.h"
#include "support/xvfb_display.h"
#include "system/localized_text.h"

namespace parlevox::testing {
namespace {

using std::chrono::seconds;

constexpr char kApplication[] = "ParlevoxSetup";
constexpr char kWizardTitle[] = "Zelvan.Parlevox installation wizard";
constexpr char kDownloading[] = "Downloading Zelvan.Parlevox";
constexpr char kInstalling[] = "Installing Zelvan.Parlevox";
constexpr char kErrorCaption[] = "An error occurred while installing Zelvan.Parlevox";

// One event line of the reader: type, role, name, detail1, value.
struct AccessibleEvent {
  std::string type, role, name;
  int detail = 0;
  std::string value;
};

std::vector<AccessibleEvent> ParseEvents(const std::string& output) {
  std::vector<AccessibleEvent> events;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    AccessibleEvent event;
    std::string detail;
    if (!std::getline(fields, event.type, '\t') || !std::getline(fields, event.role, '\t') ||
        !std::getline(fields, event.name, '\t') || !std::getline(fields, detail, '\t') ||
        !std::getline(fields, event.value)) {
      continue;
    }
    event.detail = std::stoi(detail);
    events.push_back(event);
  }
  return events;
}

class WizardAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& environment = installation_.environment();
    environment["DISPLAY"] = display_.name();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
    environment["LANGUAGE"] = "en";
    environment["ASAN_OPTIONS"] = "detect_leaks=0";  // GTK keeps its caches until the process ends
  }

  // The events reader, listening before the program starts.
  void StartEventsReader() {
    ProcessOptions options;
    options.environment = installation_.environment();
    events_ = std::make_unique<ChildProcess>(AccessibilityBus::EventsReader(kApplication), options);
    ASSERT_TRUE(events_->WaitForOutput("ready\n", seconds(60))) << events_->Output();
  }

  void StartSetup() {
    ProcessOptions options;
    options.environment = installation_.environment();
    options.unset = {"WAYLAND_DISPLAY", "NO_AT_BRIDGE"};
    setup_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("ParlevoxSetup")}, options);
  }

  // The program's tree once condition holds for it; fails the test (and
  // returns the last tree) when it does not within a minute.
  AccessibleTree WaitForTree(const std::function<bool(const AccessibleTree&)>& condition, const std::string& what) {
    AccessibleTree tree;
    const bool held = XvfbDisplay::WaitUntil(
        [&] {
          tree = bus_.Tree(kApplication);
          return condition(tree);
        },
        seconds(60));
    EXPECT_TRUE(held) << what << "; the tree:\n" << tree.Text() << "the program said: " << setup_->Output();
    return tree;
  }

  // The alert titled caption, shown and active, with the focused button named button.
  AccessibleTree WaitForAlert(const std::string& caption, const std::string& button) {
    return WaitForTree(
        [&](const AccessibleTree& tree) {
          const AccessibleNode* alert = tree.Find("alert", caption);
          const AccessibleNode* focused = tree.Find("push button", button);
          return alert != nullptr && alert->Has("active") && focused != nullptr && focused->Has("focused");
        },
        "an active alert \"" + caption + "\" with \"" + button + "\" focused");
  }

  std::vector<AccessibleEvent> Events() const { return ParseEvents(events_->Output()); }

  XvfbDisplay display_;
  InstallationEnvironment installation_;
  AccessibilityBus bus_;  // after the temporary HOME, whose folders its services use
  std::unique_ptr<ChildProcess> events_;
  std::unique_ptr<ChildProcess> setup_;
};

TEST_F(WizardAccessibilityTest, TheWindowAndItsProgressBarSayWhatIsHappening) {
  installation_.ServeSlowly(seconds(8));
  installation_.HoldInstaller();
  StartEventsReader();
  StartSetup();

  // Downloading: the window says so, and the bar's value rises from 0 to 100.
  AccessibleTree tree = WaitForTree(
      [](const AccessibleTree& tree) {
        const AccessibleNode* bar = tree.Find("progress bar");
        return tree.Find("frame", kDownloading) != nullptr && bar != nullptr && bar->value.value_or(0) > 0;
      },
      "the downloading window with a value");
  const AccessibleNode* window = tree.Find("frame", kDownloading);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->description, LocalizedText(34, "en"));
  EXPECT_TRUE(window->Has("active"));
  const AccessibleNode* bar = tree.Find("progress bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->name, kDownloading);
  EXPECT_EQ(bar->minimum, 0.0);
  EXPECT_EQ(bar->maximum, 100.0);
  EXPECT_FALSE(bar->Has("busy"));
  const double first = *bar->value;
  EXPECT_LT(first, 100.0);
  WaitForTree(
      [&](const AccessibleTree& tree) {
        const AccessibleNode* bar = tree.Find("progress bar");
        return bar != nullptr && bar->value.value_or(0) > first;
      },
      "a rising value");

  // The installer runs: busy, with no value (the range is empty).
  tree = WaitForTree(
      [](const AccessibleTree& tree) {
        const AccessibleNode* bar = tree.Find("progress bar");
        return tree.Find("frame", kInstalling) != nullptr && bar != nullptr && bar->Has("busy");
      },
      "the installing window with a busy bar");
  bar = tree.Find("progress bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->name, kInstalling);
  EXPECT_TRUE(bar->Has("indeterminate"));
  EXPECT_EQ(bar->minimum, 0.0);
  EXPECT_EQ(bar->maximum, 0.0);
  EXPECT_EQ(bar->value, 0.0);

  // The changes were announced: rising values, then the busy state.
  const std::vector<AccessibleEvent> events = Events();
  std::vector<double> values;
  bool busy = false;
  for (const AccessibleEvent& event : events) {
    if (event.role != "progress bar") continue;
    if (event.type == "object:state-changed:busy" && event.detail == 1) busy = true;
    if (event.type == "object:property-change:accessible-value" && !busy && event.value != "-") {
      values.push_back(std::stod(event.value));
    }
  }
  EXPECT_TRUE(busy) << events_->Output();
  ASSERT_GE(values.size(), 2u) << events_->Output();
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << events_->Output();
  EXPECT_LT(values.size(), 101u) << "one at most per value";

  installation_.ReleaseInstaller();
  const ProcessResult result = setup_->Wait(seconds(120));
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(WizardAccessibilityTest, TheCloseQuestionIsAnAlertAnsweredWithTheKeyboardAlone) {
  installation_.ServeSlowly(seconds(60));
  StartEventsReader();
  StartSetup();
  WaitForTree(
      [](const AccessibleTree& tree) {
        const AccessibleNode* window = tree.Find("frame", kDownloading);
        const AccessibleNode* bar = tree.Find("progress bar");
        return window != nullptr && window->Has("active") && bar != nullptr && bar->value.value_or(0) > 0;
      },
      "the active downloading window");

  display_.TypeKey("Escape");
  const AccessibleTree tree = WaitForAlert(kWizardTitle, "No");
  EXPECT_NE(tree.Find("label", LocalizedText(1, "en")), nullptr) << tree.Text();
  EXPECT_TRUE(tree.Find("push button", "No")->Has("is-default"));
  display_.TypeKey("Tab");
  WaitForAlert(kWizardTitle, "Yes");
  display_.TypeKey("Return");

  const ProcessResult result = setup_->Wait(seconds(120));
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_TRUE(installation_.InstallerRuns().empty());
  // A screen reader is told: the alert became the active window, its default button had the focus.
  bool activated = false, focused = false;
  for (const AccessibleEvent& event : Events()) {
    activated |= event.type == "window:activate" && event.role == "alert" && event.name == kWizardTitle;
    focused |= event.type == "object:state-changed:focused" && event.name == "No" && event.detail == 1;
  }
  EXPECT_TRUE(activated) << events_->Output();
  EXPECT_TRUE(focused) << events_->Output();
}

TEST_F(WizardAccessibilityTest, ErrorBoxesAreAlertsWithTheirDefaultButtonFocused) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* text;
    const char* cause;  // the secondary text under it: the cause and the advice
    const char* default_button;
    const char* answer;
  };
  const Case cases[] = {
      {"download fails",
       [&] { installation_.server().Serve([](const RecordedRequest&, std::size_t) { return Respond(404, "gone"); }); },
       "Unable to download Zelvan.Parlevox.",
       "HTTP status 404 The download server cannot deliver the file right now; try again later.", "OK", "Return"},
      {"installer fails, the report question",
       [&] {
         installation_.environment()["STANDIN_INSTALLER_EXIT_CODE"] = "1";
         installation_.server().ServeFile(installation_.installer());
       },
       // The reader shows a line break as a blank.
       "Unable to install Zelvan.Parlevox. Would you like to send a bug report to Zelvan?",
       "installer exited with 1 Run the installation again; if it fails again, ask Zelvan support for help.", "Yes",
       "Escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    StartSetup();
    const AccessibleTree tree = WaitForAlert(kErrorCaption, c.default_button);
    EXPECT_NE(tree.Find("label", c.text), nullptr) << tree.Text();
    EXPECT_NE(tree.Find("label", c.cause), nullptr) << tree.Text();
    display_.TypeKey(c.answer);
    const ProcessResult result = setup_->Wait(seconds(120));
    EXPECT_EQ(result.exit_code, 1) << result.err;
  }
}

}  // namespace
}  // namespace parlevox::testing
