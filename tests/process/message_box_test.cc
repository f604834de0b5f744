/*
 * Checks what a user gets from the message box with a real GTK dialog, on a terminal, and with
 * neither. The prompt tests start a probe program with the buttons, an action and an icon as
 * arguments, then compare the answer it prints, its standard error and, where there is no display,
 * its log. The refusal tests stay in the test's own process: a recording prompt supplies the
 * answer and a fake opener collects the addresses opened.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "base/logging.h"
#include "log/log_file.h"
#include "platform/url_opener.h"
#include "startup/refusal_messages.h"
#include "support/fake_url_opener.h"
#include "support/process_runner.h"
#include "support/recording_prompt.h"
#include "support/scoped_main_logger.h"
#include "support/temp_home.h"
#include "system/localized_text.h"

namespace parlevox::testing {
namespace {

constexpr char kXvfbRun[] = "/usr/bin/xvfb-run";
// On standard error this text shows that the box was replaced by plain output: the Xvfb dialog
// test requires it to be absent, the test without a display requires it to be present.
constexpr char kShownText[] = "Probe caption: Probe text\nsecond line\n";
// The same text as a terminal shows it: each line feed as carriage return and line feed.
constexpr char kShownOnTerminal[] = "Probe caption: Probe text\r\nsecond line\r\n";

TEST(SystemPromptTest, RealDialogUnderXvfbAnswersAsTheUserChose) {
  if (!std::filesystem::exists(kXvfbRun)) GTEST_SKIP() << "xvfb-run is not installed";
  const struct {
    const char* buttons;
    const char* action;
    const char* icon;
    // Compared as a number: GTK_MESSAGE_ERROR is 3, so the first case expects the line type=3.
    GtkMessageType type;
    const char* answer;
  } cases[] = {
      {"ok", "return", "error", GTK_MESSAGE_ERROR, "ok"},
      {"ok", "escape", "info", GTK_MESSAGE_INFO, "ok"},              // closing an OK box is OK
      {"yesno", "return", "question", GTK_MESSAGE_QUESTION, "yes"},  // Yes is the default button
      {"yesno", "escape", "warning", GTK_MESSAGE_WARNING, "no"},
      {"yesno", "click-no", "error", GTK_MESSAGE_ERROR, "no"},
      {"yesno-no", "return", "warning", GTK_MESSAGE_WARNING, "no"},  // No is the default button
      {"yesno-no", "click-yes", "warning", GTK_MESSAGE_WARNING, "yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.buttons) + " " + c.action);
    TempHome home;
    ProcessOptions options;
    options.environment = home.environment();
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";  // GTK keeps its caches until exit
    // With WAYLAND_DISPLAY left in place GTK could connect to the tester's own compositor instead
    // of the X server that xvfb-run starts.
    options.unset = {"WAYLAND_DISPLAY"};
    options.timeout_seconds = 90;
    // The -a option lets xvfb-run pick a free server number, so that tests running side by side do
    // not claim the same display.
    const ProcessResult result =
        RunProcess({kXvfbRun, "-a", BuiltProgram("standins/prompt_probe"), c.buttons, c.action, c.icon}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("title=Probe caption\ntext=Probe text\nsecond line\ntype=" +
                              std::to_string(static_cast<int>(c.type)) + "\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(std::string("answer=") + c.answer + "\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("timeout"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(kShownText), std::string::npos) << result.err;
  }
}

// The box goes with its window (destroy-with-parent) while its own loop runs:
// the answer is the default one and nothing touches the box afterwards (the
// sanitizer build sees any use of the freed box).
TEST(SystemPromptTest, ABoxWhoseWindowEndsWhileItIsOpenGivesTheDefaultAnswer) {
  if (!std::filesystem::exists(kXvfbRun)) GTEST_SKIP() << "xvfb-run is not installed";
  // The default answer is not the answer of the default button: yesno gives yes when Return is
  // pressed, but no when its window is destroyed. An OK box gives ok either way.
  const struct {
    const char* buttons;
    const char* answer;
  } cases[] = {{"ok", "ok"}, {"yesno", "no"}, {"yesno-no", "no"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buttons);
    TempHome home;
    ProcessOptions options;
    options.environment = home.environment();
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    options.unset = {"WAYLAND_DISPLAY"};
    options.timeout_seconds = 90;
    const ProcessResult result =
        RunProcess({kXvfbRun, "-a", BuiltProgram("standins/prompt_probe"), c.buttons, "end-owner", "warning"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("title=Probe caption\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(std::string("answer=") + c.answer + "\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("timeout"), std::string::npos) << result.out;
    // GLib reports a misused widget as a CRITICAL line on standard error and by default carries
    // on, so the exit code alone would not show it.
    EXPECT_EQ(result.err.find("CRITICAL"), std::string::npos) << result.err;
  }
}

TEST(SystemPromptTest, WithoutADisplayTheDefaultAnswerIsGivenAndTheTextShown) {
  // An empty variable must count as no display just as a missing one does. The last two rows name
  // a display that cannot be reached and unset the other variable; otherwise a real display of the
  // machine could show the box.
  const struct {
    std::map<std::string, std::string> variables;
    std::vector<std::string> unset;
  } displays[] = {
      {{}, {"DISPLAY", "WAYLAND_DISPLAY"}},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}},
      {{{"DISPLAY", ":9876"}}, {"WAYLAND_DISPLAY"}},  // named, but no server behind it
      {{{"WAYLAND_DISPLAY", "no-such-compositor"}}, {"DISPLAY"}},
  };
  const struct {
    const char* buttons;
    const char* answer;
    const char* logged;
  } boxes[] = {{"ok", "ok", "OK"}, {"yesno", "no", "No"}, {"yesno-no", "no", "No"}};
  for (const auto& display : displays) {
    for (const auto& box : boxes) {
      SCOPED_TRACE(::testing::PrintToString(display.variables) + " " + box.buttons);
      TempHome home;
      ProcessOptions options;
      options.environment = home.environment();
      for (const auto& [name, value] : display.variables) options.environment[name] = value;
      options.unset = display.unset;
      options.timeout_seconds = 60;
      const std::string log_base = home.root() + "/run";
      const ProcessResult result =
          RunProcess({BuiltProgram("standins/prompt_probe"), box.buttons, "none", "error", log_base}, options);
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.out, std::string("answer=") + box.answer + "\n");
      EXPECT_NE(result.err.find(kShownText), std::string::npos) << result.err;
      const std::string log = ReadFileText(log_base + ".log");
      // The line feed inside the text is logged as a backslash and an n, which keeps the whole
      // message on one log line.
      EXPECT_NE(log.find(std::string("MessageBox: no display, default answer [") + box.logged +
                         "] caption [Probe caption] text [Probe text\\nsecond line]\r\n"),
                std::string::npos)
          << log;
    }
  }
}

TEST(SystemPromptTest, WithoutADisplayTheTerminalIsAskedWhenStandardInputIsOne) {
  // Enter takes the default button, but end of input and three unusable lines give the default
  // answer: for yesno, an empty line is yes, while maybe, perhaps, later is no. A single unusable
  // line only brings the question again, so maybe followed by y is yes.
  const struct {
    const char* buttons;
    const char* input;
    const char* answer;
    const char* logged;
    const char* choice;
  } cases[] = {
      {"yesno", "y\n", "yes", "Yes", "[Y/n]"},
      {"yesno", "  YES \n", "yes", "Yes", "[Y/n]"},
      {"yesno", "n\n", "no", "No", "[Y/n]"},
      {"yesno", "\n", "yes", "Yes", "[Y/n]"},  // Enter takes the default button
      {"yesno", "\x04", "no", "No", "[Y/n]"},  // end of input: nobody answered
      {"yesno", "maybe\ny\n", "yes", "Yes", "Please answer y or n: "},
      {"yesno", "maybe\nperhaps\nlater\n", "no", "No", "Please answer y or n: "},
      {"yesno-no", "\n", "no", "No", "[y/N]"},
      {"yesno-no", "yes\n", "yes", "Yes", "[y/N]"},
      {"ok", "\n", "ok", "OK", "Press Enter"},
      {"ok", "\x04", "ok", "OK", "Press Enter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.buttons) + " " + ::testing::PrintToString(std::string(c.input)));
    TempHome home;
    ProcessOptions options;
    options.environment = home.environment();
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.terminal_input = true;
    // Byte 4 in a case's input is the character a terminal's line mode takes for end of input; on
    // a pipe it would be ordinary data.
    options.input = c.input;
    options.timeout_seconds = 60;
    const std::string log_base = home.root() + "/run";
    const ProcessResult result =
        RunProcess({BuiltProgram("standins/prompt_probe"), c.buttons, "none", "error", log_base}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, std::string("answer=") + c.answer + "\n");
    EXPECT_NE(result.err.find(kShownOnTerminal), std::string::npos) << result.err;
    // The capital letter in [Y/n] or [y/N] marks the button Enter takes, so this also checks that
    // the user is told the right default.
    EXPECT_NE(result.err.find(c.choice), std::string::npos) << result.err;
    EXPECT_NE(ReadFileText(log_base + ".log")
                  .find(std::string("MessageBox: no display, terminal answer [") + c.logged +
                        "] caption [Probe caption] text [Probe text\\nsecond line]\r\n"),
              std::string::npos);
  }
}

class RefusalMessageTest : public ::testing::Test {
 protected:
  // Opens a marker address, waits for the marker and the expected number of
  // other calls (calls may be recorded out of order), and returns the other
  // addresses opened by then.
  std::vector<std::string> OpenedBesidesMarker(std::size_t expected) {
    // That nothing was opened cannot be waited for. The marker gives WaitForCalls a call to see in
    // that case too: expected 0 waits for one call, expected 1 for two.
    const std::string marker = "https://marker.test/";
    OpenUrl(marker);
    std::vector<std::string> urls;
    bool marked = false;
    for (const OpenerCall& call : opener_.WaitForCalls(expected + 1)) {
      for (const std::string& url : call.arguments) {
        if (url == marker) {
          marked = true;
        } else {
          urls.push_back(url);
        }
      }
    }
    // If the marker never arrived, an empty list would not show that nothing else was opened.
    EXPECT_TRUE(marked);
    return urls;
  }

  // Declared first because the opener and the logger below build their paths from its root;
  // members are destroyed in reverse order, so both are gone before it.
  TempHome home_;
  FakeUrlOpener opener_{home_.root() + "/opener"};
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

// The refusals show one box: the text, caption 14, the error icon and OK.
void ExpectOneErrorBox(const RecordingPrompt& prompt, int text_key) {
  // A fatal failure here leaves only this helper, not the calling test; it keeps shown[0] from
  // being read when the list is empty.
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, LocalizedText(text_key));
  EXPECT_EQ(prompt.shown[0].caption, LocalizedText(14));
  EXPECT_EQ(prompt.shown[0].icon, MessageBoxIcon::kError);
  EXPECT_EQ(prompt.shown[0].buttons, MessageBoxButtons::kOk);
}

TEST_F(RefusalMessageTest, IncompatibleSystemShowsTextEightWithCaptionFourteen) {
  RecordingPrompt prompt(MessageBoxAnswer::kOk);
  ShowIncompatibleSystemMessage(prompt);
  ExpectOneErrorBox(prompt, 8);
  EXPECT_TRUE(OpenedBesidesMarker(0).empty());
}

TEST_F(RefusalMessageTest, OutdatedWindows7OpensTheHelpLinkOnOk) {
  RecordingPrompt prompt(MessageBoxAnswer::kOk);
  ShowOutdatedWindows7Message(prompt);
  ExpectOneErrorBox(prompt, 9);
  const std::vector<std::string> opened = OpenedBesidesMarker(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], BuildRedirectUrl(LocalizedText(10)));
  // The help link is percent-encoded twice inside the redirect address: a colon becomes %3A and
  // then %253A, and the # before the fragment becomes %23 and then %2523.
  EXPECT_NE(opened[0].find("/*data=url=https%253A//"), std::string::npos) << opened[0];
  EXPECT_NE(opened[0].find("%2523dont-install"), std::string::npos) << opened[0];
}

TEST_F(RefusalMessageTest, OutdatedWindows7OpensNothingWithoutOk) {
  RecordingPrompt prompt(MessageBoxAnswer::kNo);  // a box that failed or was answered otherwise
  ShowOutdatedWindows7Message(prompt);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(OpenedBesidesMarker(0).empty());
}

}  // namespace
}  // namespace parlevox::testing
