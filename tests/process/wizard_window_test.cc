// The built program's wizard window on a private Xvfb display, driven by keys
// through xdotool, installing the signed stand-in installer from the HTTPS
// distribution test server. There is no window manager: the close button is
// the window manager's close request (WM_DELETE_WINDOW) sent to the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/edge_blur.h"
#include "support/installation_environment.h"
#include "support/pixel_colour.h"
#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/xvfb_display.h"
#include "system/localized_text.h"
#include "wizard/cairo_owners.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kTitle[] = "Zelvan.Parlevox installation wizard";
// The page at 96 pixels per inch: the picture 481 by 248, the strip 23 under it.
constexpr int kPageWidth = 481;
constexpr int kPictureHeight = 248;
constexpr int kPageHeight = 271;
constexpr Rgb kBackground = {26, 19, 35};
constexpr Rgb kGreen = {54, 177, 77};
constexpr unsigned long kMotifResize = 2, kMotifMove = 4, kMotifMinimize = 8, kMotifMaximize = 16, kMotifClose = 32;

class WizardWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.environment()["DISPLAY"] = display_.name();
    // GTK keeps its caches until the process ends.
    installation_.environment()["ASAN_OPTIONS"] = "detect_leaks=0";
    installation_.environment()["LANGUAGE"] = "en";
  }

  void StartSetup(const std::string& program = BuiltProgram("ParlevoxSetup")) {
    ProcessOptions options;
    options.environment = installation_.environment();
    options.unset = {"WAYLAND_DISPLAY"};
    setup_ = std::make_unique<ChildProcess>(std::vector<std::string>{program}, options);
  }

  // The wizard's window once it is shown.
  XWindowId WaitForWindow(const std::string& title = kTitle) {
    std::vector<XWindowId> windows;
    const bool shown = XvfbDisplay::WaitUntil(
        [&] {
          windows = display_.MappedWindows(title);
          return windows.size() == 1;
        },
        seconds(60));
    if (!shown) throw std::runtime_error("no wizard window; the program said: " + setup_->Output());
    return windows.front();
  }

  // A dialog shown over the window (the question or a message box).
  XWindowId WaitForDialog(const std::string& title) {
    XWindowId dialog = 0;
    XvfbDisplay::WaitUntil(
        [&] {
          for (XWindowId window : display_.MappedWindows(title)) {
            if (display_.IsTransient(window)) dialog = window;
          }
          return dialog != 0;
        },
        seconds(30));
    return dialog;
  }

  // How many pixels of the strip under the picture are lit by the bar.
  int LitStripPixels(XWindowId window) {
    const WindowGeometry where = display_.Geometry(window);
    ScopedCairoSurface shot(display_.Screenshot());
    int lit = 0;
    for (int x = 0; x < where.width; ++x) {
      if (!Near(PixelAt(shot.get(), where.x + x, where.y + kPictureHeight + 10), kBackground, 6)) ++lit;
    }
    return lit;
  }

  bool WaitForBar(XWindowId window, int pixels = 20) {
    return XvfbDisplay::WaitUntil([&] { return LitStripPixels(window) > pixels; }, seconds(60));
  }

  ProcessResult WaitForEnd() { return setup_->Wait(seconds(120)); }

  // The desktop's settings for GTK programs of this HOME.
  void SetGtkSettings(const std::string& lines) {
    const std::string folder = installation_.home().config_home() + "/gtk-3.0";
    fs::create_directories(folder);
    WriteFileText(folder + "/settings.ini", "[Settings]\n" + lines);
  }

  // The window's part of a screenshot, written to build/test-artifacts/ to look at.
  static void SaveWindowShot(cairo_surface_t* shot, const WindowGeometry& where, const std::string& name) {
    const std::string artifacts = std::string(PARLEVOX_BINARY_DIR) + "/test-artifacts";
    fs::create_directories(artifacts);
    ScopedCairoSurface window_shot(
        cairo_surface_create_for_rectangle(shot, where.x, where.y, where.width, where.height));
    EXPECT_EQ(cairo_surface_write_to_png(window_shot.get(), (artifacts + "/" + name).c_str()), CAIRO_STATUS_SUCCESS);
  }

  XvfbDisplay display_;
  InstallationEnvironment installation_;
  std::unique_ptr<ChildProcess> setup_;
};

TEST_F(WizardWindowTest, ShowsThePictureAndAGrowingBarThenClosesByItselfWhenInstalled) {
  installation_.ServeSlowly(seconds(5));
  StartSetup();
  const XWindowId window = WaitForWindow();

  // A fixed-size window centred on the 1280 by 800 screen, with its icon in nine sizes.
  const WindowGeometry where = display_.Geometry(window);
  EXPECT_EQ(where.width, kPageWidth);
  EXPECT_EQ(where.height, kPageHeight);
  EXPECT_EQ(where.x, 640 - kPageWidth / 2);
  EXPECT_EQ(where.y, 400 - kPageHeight / 2);
  EXPECT_EQ(display_.IconSizes(window),
            (std::vector<std::pair<int, int>>{
                {16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {96, 96}, {128, 128}, {192, 192}, {256, 256}}));
  EXPECT_EQ(display_.MotifFunctions(window), kMotifMove | kMotifClose) << "no resize, minimize or maximize";

  // In the middle of the download: the bar has grown from the left but not reached the right.
  ASSERT_TRUE(WaitForBar(window, kPageWidth / 3)) << setup_->Output();
  ScopedCairoSurface shot(display_.Screenshot());
  SaveWindowShot(shot.get(), where, "wizard-downloading.png");
  const int strip_y = where.y + kPictureHeight + 10;
  EXPECT_TRUE(Near(PixelAt(shot.get(), where.x + kPageWidth - 2, strip_y), kBackground, 6));
  int greenest_x = -1;
  for (int x = 0; x < kPageWidth; ++x) {
    if (Near(PixelAt(shot.get(), where.x + x, strip_y), kGreen, 30)) greenest_x = x;
  }
  EXPECT_GT(greenest_x, 0) << "the bar's leading edge is green";
  EXPECT_LT(greenest_x, kPageWidth - 2);
  // The picture: its dark background in the corner and the product name in white.
  EXPECT_TRUE(Near(PixelAt(shot.get(), where.x + 4, where.y + 4), kBackground, 6));
  int white = 0;
  for (int y = where.y + 110; y < where.y + 160; ++y) {
    for (int x = where.x + 25; x < where.x + 280; ++x) {
      if (Near(PixelAt(shot.get(), x, y), {255, 255, 255}, 20)) ++white;
    }
  }
  EXPECT_GT(white, 400) << "the product name";

  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(display_.MappedWindows(kTitle).empty());
  const auto installer_runs = installation_.InstallerRuns();
  ASSERT_EQ(installer_runs.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(installer_runs[0].begin() + 1, installer_runs[0].end()),
            (std::vector<std::string>{"-install", "0", "", "-disablestartprogram"}));
  const auto application_runs = WaitForStandinRuns(installation_.environment()["STANDIN_APP_RECORD"], 1);
  ASSERT_EQ(application_runs.size(), 1u);
  EXPECT_EQ(application_runs[0].back(), "-aftersetup");
  EXPECT_FALSE(fs::exists(installation_.DownloadFolder()));
}

TEST_F(WizardWindowTest, EscapeDuringTheDownloadAnsweredNoLetsItContinue) {
  installation_.ServeSlowly(seconds(4));
  StartSetup();
  const XWindowId window = WaitForWindow();
  ASSERT_TRUE(WaitForBar(window));
  display_.PressKey(window, "Escape");
  const XWindowId question = WaitForDialog(kTitle);
  ASSERT_NE(question, 0u) << "the close question";
  display_.PressKey(question, "Return");  // No is the default answer
  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
}

TEST_F(WizardWindowTest, EscapeOrTheCloseButtonAnsweredYesEndsWithOne) {
  for (const bool close_button : {false, true}) {
    SCOPED_TRACE(close_button ? "close button" : "Escape");
    installation_.ServeSlowly(seconds(60));
    StartSetup();
    const XWindowId window = WaitForWindow();
    ASSERT_TRUE(WaitForBar(window));
    if (close_button) {
      display_.RequestClose(window);
    } else {
      display_.PressKey(window, "Escape");
    }
    const XWindowId question = WaitForDialog(kTitle);
    ASSERT_NE(question, 0u);
    display_.PressKey(question, "alt+y");
    const ProcessResult result = WaitForEnd();
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_TRUE(display_.MappedWindows(kTitle).empty());
    EXPECT_TRUE(installation_.InstallerRuns().empty());
  }
}

TEST_F(WizardWindowTest, EnterHidesTheWindowAndTheInstallationStillCompletes) {
  installation_.ServeSlowly(seconds(3));
  StartSetup();
  const XWindowId window = WaitForWindow();
  display_.PressKey(window, "Return");
  EXPECT_TRUE(XvfbDisplay::WaitUntil([&] { return display_.MappedWindows(kTitle).empty(); }, seconds(30)));
  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
  EXPECT_EQ(WaitForStandinRuns(installation_.environment()["STANDIN_APP_RECORD"], 1).size(), 1u);
}

TEST_F(WizardWindowTest, WhileInstallingEscapeAndTheCloseButtonDoNothing) {
  installation_.server().ServeFile(installation_.installer());
  installation_.HoldInstaller();
  StartSetup();
  const XWindowId window = WaitForWindow();
  ASSERT_TRUE(XvfbDisplay::WaitUntil([&] { return installation_.InstallerRuns().size() == 1; }, seconds(60)));
  // The installer runs: the window offers no close any more, and the marquee moves.
  ASSERT_TRUE(XvfbDisplay::WaitUntil([&] { return display_.MotifFunctions(window) == kMotifMove; }, seconds(30)));
  display_.PressKey(window, "Escape");
  display_.RequestClose(window);
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(display_.MappedWindows(kTitle), std::vector<XWindowId>{window}) << "no question, still open";
  EXPECT_GT(LitStripPixels(window), 0) << "the marquee";
  installation_.ReleaseInstaller();
  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(WizardWindowTest, FailuresAreShownOverTheWindowWhichThenCloses) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* caption;
    const char* answer;
    const char* screenshot;  // written to build/test-artifacts/
  };
  const Case cases[] = {
      {"download fails",
       [&] { installation_.server().Serve([](const RecordedRequest&, std::size_t) { return Respond(404, "gone"); }); },
       "An error occurred while installing Zelvan.Parlevox", "Return", "wizard-failed-download.png"},
      {"installer fails",
       [&] {
         installation_.environment()["STANDIN_INSTALLER_EXIT_CODE"] = "1";
         installation_.server().ServeFile(installation_.installer());
       },
       // the report question, answered No
       "An error occurred while installing Zelvan.Parlevox", "alt+n", "wizard-failed-installer.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    StartSetup();
    WaitForWindow();
    const XWindowId box = WaitForDialog(c.caption);
    ASSERT_NE(box, 0u) << setup_->Output();
    // The box with its cause and advice under the text, to look at.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ScopedCairoSurface shot(display_.Screenshot());
    SaveWindowShot(shot.get(), display_.Geometry(box), c.screenshot);
    display_.PressKey(box, c.answer);
    const ProcessResult result = WaitForEnd();
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_TRUE(display_.MappedWindows(kTitle).empty());
  }
}

// The rows of the strip under the picture, as the screen shows them.
std::vector<std::uint32_t> StripPixels(cairo_surface_t* shot, const WindowGeometry& where, int picture_height) {
  std::vector<std::uint32_t> pixels;
  for (int y = where.y + picture_height; y < where.y + where.height; ++y) {
    for (int x = where.x; x < where.x + where.width; ++x) {
      const Rgb pixel = PixelAt(shot, x, y);
      pixels.push_back(static_cast<std::uint32_t>(pixel.red << 16 | pixel.green << 8 | pixel.blue));
    }
  }
  return pixels;
}

// How many pixels of the screen's row y, across the window, the bar lights.
int LitPixelsOfRow(cairo_surface_t* shot, const WindowGeometry& where, int y) {
  int lit = 0;
  for (int x = where.x; x < where.x + where.width; ++x) lit += Near(PixelAt(shot, x, y), kBackground, 6) ? 0 : 1;
  return lit;
}

TEST_F(WizardWindowTest, TheWindowCarriesItsClassIconsTitleAndStartupIdWhateverTheFileIsCalled) {
  const std::string renamed = installation_.home().root() + "/Parlevox Setup (1)";
  fs::create_symlink(BuiltProgram("ParlevoxSetup"), renamed);
  installation_.environment()["DESKTOP_STARTUP_ID"] = "zelvan-test-42_TIME1234";
  installation_.ServeSlowly(seconds(3));
  display_.ListenForStartupMessages();
  StartSetup(renamed);
  const XWindowId window = WaitForWindow();
  const std::string properties =
      display_.Xprop(window, {"-len", "4000000", "WM_CLASS", "_NET_WM_NAME", "WM_CLIENT_LEADER", "_NET_WM_ICON"});
  EXPECT_NE(properties.find("WM_CLASS(STRING) = \"ParlevoxSetup\", \"ParlevoxSetup\"\n"), std::string::npos)
      << properties.substr(0, 400);
  EXPECT_NE(properties.find("_NET_WM_NAME(UTF8_STRING) = \"Zelvan.Parlevox installation wizard\"\n"),
            std::string::npos);
  for (const int size : {16, 24, 32, 48, 64, 96, 128, 192, 256}) {
    const std::string icon = "Icon (" + std::to_string(size) + " x " + std::to_string(size) + "):";
    EXPECT_NE(properties.find(icon), std::string::npos) << icon;
  }
  // The startup id is the window group's: on its leader, for all its windows.
  const std::string leader_line = "WM_CLIENT_LEADER(WINDOW): window id # ";
  const std::size_t leader_at = properties.find(leader_line);
  ASSERT_NE(leader_at, std::string::npos);
  const XWindowId leader = std::stoul(properties.substr(leader_at + leader_line.size()), nullptr, 16);
  EXPECT_EQ(display_.Xprop(leader, {"_NET_STARTUP_ID"}),
            "_NET_STARTUP_ID(UTF8_STRING) = \"zelvan-test-42_TIME1234\"\n");
  // The launcher learns that the start is complete and stops its spinner.
  std::vector<std::string> messages;
  EXPECT_TRUE(XvfbDisplay::WaitUntil(
      [&] {
        messages = display_.StartupMessages();
        return !messages.empty();
      },
      seconds(30)));
  EXPECT_EQ(messages, std::vector<std::string>{"remove: ID=\"zelvan-test-42_TIME1234\""});
  const ProcessResult result = WaitForEnd();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(WizardWindowTest, EachLanguageHasItsTitleAndPicture) {
  for (const char* language : {"en", "ru", "tr", "uk"}) {
    SCOPED_TRACE(language);
    installation_.environment()["LANGUAGE"] = language;
    installation_.ServeSlowly(seconds(3));
    StartSetup();
    const std::string title = LocalizedText(15, language);
    const XWindowId window = WaitForWindow(title);
    EXPECT_NE(display_.Xprop(window, {"_NET_WM_NAME"}).find("= \"" + title + "\"\n"), std::string::npos);
    ASSERT_TRUE(WaitForBar(window, kPageWidth / 3)) << setup_->Output();
    ScopedCairoSurface shot(display_.Screenshot());
    SaveWindowShot(shot.get(), display_.Geometry(window), std::string("wizard-") + language + ".png");
    const ProcessResult result = WaitForEnd();
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
}

// At twice the scale (GDK_SCALE) and at 144 and 192 pixels per inch (Xft.dpi)
// the window grows with the screen's resolution, the strip keeps its height
// in physical terms, the icons stay the nine drawn ones, and the picture's
// edges are as sharp as at 96 pixels per inch.
TEST_F(WizardWindowTest, OnDenseScreensTheWindowGrowsAndThePictureStaysSharp) {
  const struct {
    const char* name;
    int scale;                          // GDK_SCALE
    int dpi;                            // Xft.dpi
    int width, height, picture_height;  // in the screen's pixels
  } cases[] = {
      {"1x", 1, 96, 481, 271, 248},
      {"2x", 2, 96, 962, 542, 496},
      {"144dpi", 1, 144, 722, 406, 372},
      {"192dpi", 1, 192, 963, 542, 496},
  };
  int sharpest = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    display_.SetResources("Xft.dpi:\t" + std::to_string(c.dpi) + "\n");
    installation_.environment()["GDK_SCALE"] = std::to_string(c.scale);
    installation_.ServeSlowly(seconds(3));
    StartSetup();
    const XWindowId window = WaitForWindow();
    const WindowGeometry where = display_.Geometry(window);
    EXPECT_EQ(where.width, c.width);
    EXPECT_EQ(where.height, c.height);
    const int strip_height = static_cast<int>(23 * c.dpi / 96) * c.scale;
    EXPECT_EQ(where.height - c.picture_height, strip_height);
    EXPECT_EQ(display_.IconSizes(window).size(), 9u);

    // The bar fills the strip's whole height and nothing above it.
    ScopedCairoSurface shot;
    ASSERT_TRUE(XvfbDisplay::WaitUntil(
        [&] {
          shot.reset(display_.Screenshot());
          return LitPixelsOfRow(shot.get(), where, where.y + where.height - 1) > where.width / 4;
        },
        seconds(60)))
        << setup_->Output();
    EXPECT_EQ(LitPixelsOfRow(shot.get(), where, where.y + c.picture_height),
              LitPixelsOfRow(shot.get(), where, where.y + where.height - 1));
    SaveWindowShot(shot.get(), where, std::string("wizard-") + c.name + ".png");

    const int blur = MarkEdgeBlur(shot.get(), c.dpi * c.scale, where.x, where.y);
    if (sharpest < 0) sharpest = blur;
    EXPECT_LE(blur, sharpest) << "as sharp as at 96 pixels per inch";
    const ProcessResult result = WaitForEnd();
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
}

// How often row y of the window changes between the background and a lit pixel.
int LitRuns(cairo_surface_t* shot, const WindowGeometry& where, int y) {
  int runs = 0;
  bool lit = false;
  for (int x = where.x; x < where.x + where.width; ++x) {
    const bool now_lit = !Near(PixelAt(shot, x, y), kBackground, 30);
    if (now_lit && !lit) ++runs;
    lit = now_lit;
  }
  return runs;
}

// The desktop's "no animations" (gtk-enable-animations): while the installer
// runs the strip shows a still busy pattern instead of the gliding marquee.
TEST_F(WizardWindowTest, WithoutAnimationsTheBusyStripStandsStill) {
  for (const bool animations : {true, false}) {
    SCOPED_TRACE(animations ? "animations" : "no animations");
    SetGtkSettings(std::string("gtk-enable-animations=") + (animations ? "true" : "false") + "\n");
    installation_.server().ServeFile(installation_.installer());
    installation_.HoldInstaller();
    const std::size_t runs = installation_.InstallerRuns().size();
    StartSetup();
    const XWindowId window = WaitForWindow();
    const WindowGeometry where = display_.Geometry(window);
    ASSERT_TRUE(XvfbDisplay::WaitUntil([&] { return installation_.InstallerRuns().size() == runs + 1; }, seconds(60)));
    ASSERT_TRUE(XvfbDisplay::WaitUntil([&] { return display_.MotifFunctions(window) == kMotifMove; }, seconds(30)));
    const int row = where.y + kPictureHeight + 10;
    ScopedCairoSurface first;
    // The marquee lights the strip; the still pattern is stripes across all of it.
    ASSERT_TRUE(XvfbDisplay::WaitUntil(
        [&] {
          first.reset(display_.Screenshot());
          return animations ? LitPixelsOfRow(first.get(), where, row) > 0 : LitRuns(first.get(), where, row) > 5;
        },
        seconds(30)));
    const std::vector<std::uint32_t> strip = StripPixels(first.get(), where, kPictureHeight);
    const bool moved = XvfbDisplay::WaitUntil(
        [&] {
          ScopedCairoSurface later(display_.Screenshot());
          return StripPixels(later.get(), where, kPictureHeight) != strip;
        },
        seconds(3));
    EXPECT_EQ(moved, animations);
    SaveWindowShot(first.get(), where, animations ? "wizard-busy.png" : "wizard-busy-still.png");
    installation_.ReleaseInstaller();
    const ProcessResult result = WaitForEnd();
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
}

}  // namespace
}  // namespace parlevox::testing
