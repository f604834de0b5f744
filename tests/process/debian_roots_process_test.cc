// The built program on other systems: the stamped ParlevoxSetup run inside
// the minimal Debian roots that scripts/make-debian-roots keeps outside the
// clone (debootstrap --variant=minbase: Debian 13 and Debian 12 with
// ca-certificates, GLib and GTK 3, and Debian 12 without GTK; none with
// libcurl, Boost or minizip), against zelvan-services on the host's
// 127.0.0.1: the silent journey, the terminal face on a pseudo-terminal, the
// wizard under Xvfb, and without GTK the terminal face in the wizard's place.
// Each run has an overlay of its own over the cached root (support/debian_root.h);
// what it wrote is read from the overlay's upper folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "support/child_process.h"
#include "support/debian_root.h"
#include "support/end_to_end_run.h"
#include "support/pixel_colour.h"
#include "support/text_search.h"
#include "support/xvfb_display.h"
#include "support/zelvan_reg.h"
#include "wizard/cairo_owners.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The user's folders inside a root: root's own, as a run with sudo or in a container has them.
constexpr char kRootHome[] = "/root";
constexpr char kRootApplication[] = "/root/.local/share/Zelvan/Zelvan.Parlevox.App/ZelvanParlevox";
constexpr char kRootRunLog[] = "/root/.local/share/Zelvan/Zelvan.Parlevox/logs/ZelvanParlevoxSetup.log";
constexpr char kRootConfig[] = "/root/.local/share/Zelvan/Zelvan.Harbor.2/config.xml";
constexpr char kRootDownloadFolder[] = "/root/.cache/Zelvan/Zelvan.Parlevox/{94FB9483-8C59-4F1B-81B0-CFF00949B7C8}/";
constexpr char kSignedInLine[] = "Zelvan Parlevox: you are signed in.\n";
constexpr char kWizardWindowTitle[] = "Zelvan.Parlevox installation wizard";
constexpr char kApplicationWindowTitle[] = "Zelvan Parlevox";

// Why this test program cannot run the roots' cases, or nothing.
std::string WhyNotHere() {
  if (::geteuid() != 0) return "needs root: the runs in the Debian roots mount an overlay and chroot";
  if (PARLEVOX_SANITIZED_BUILD)
    return "a sanitized build's programs need this machine's sanitizer runtime, not the roots'";
  return "";
}

// One run of the stamped program in a Debian root against zelvan-services on the host.
class RootRun {
 public:
  RootRun(const std::string& root, const std::vector<std::string>& services_options)
      : root_(root), services_(services_options) {}

  // The command that runs the stamped program with the arguments in the root,
  // its HOME and XDG folders inside the root, the services' state folder (the
  // program, the settings and the trust files) bound in.
  std::vector<std::string> Command(const std::vector<std::string>& arguments, const std::string& display = "") {
    const std::string program = services_.services().program();
    std::map<std::string, std::string> environment = {
        {"HOME", kRootHome},
        {"XDG_DATA_HOME", std::string(kRootHome) + "/.local/share"},
        {"XDG_CONFIG_HOME", std::string(kRootHome) + "/.config"},
        {"XDG_CACHE_HOME", std::string(kRootHome) + "/.cache"},
        {"LANG", "C.UTF-8"},
        {"LANGUAGE", "en"},
        {"PARLEVOX_SETUP_SETTINGS", services_.services().settings_file()},
        {"SSL_CERT_FILE", services_.services().StatePath("pki/root.crt")}};
    if (!display.empty()) {
      environment["DISPLAY"] = display;
      // A desktop has its session bus; without one GLib would start one with
      // dbus-launch (GTK's dependencies bring it), which outlives the run.
      environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/run/user/0/bus";
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return root_.Command(argv, environment, {fs::path(program).parent_path().string()});
  }

  std::string RunLog() const { return ReadFileText(root_.Written(kRootRunLog)); }

  // What the run left in the root and at the services: the program downloaded
  // and verified the product, which installed itself (TargetPath in the
  // user's registry store, read with the host's zelvan-reg), signed in
  // (config.xml), and the events reached the tracker in one accepted request.
  void ExpectInstalledAndSignedIn(const std::vector<std::string>& expected_events) {
    const std::string log = RunLog();
    EXPECT_NE(log.find(std::string("VerifyEmbeddedSignature: The file \"") + kRootDownloadFolder +
                       "ParlevoxSetup_x64.exe\" is signed"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(root_.Written(kRootDownloadFolder)));
    EXPECT_TRUE(fs::exists(root_.Written(kRootApplication)));
    const ProcessResult target =
        RunZelvanReg({"query", kProductKey, "/v", "TargetPath"},
                     {{"XDG_CONFIG_HOME", root_.Written(std::string(kRootHome) + "/.config")}});
    EXPECT_EQ(target.exit_code, 0) << target.err;
    EXPECT_NE(target.out.find(std::string("    TargetPath    REG_SZ    ") + kRootApplication + "\n"), std::string::npos)
        << target.out;
    EXPECT_NE(ReadFileText(root_.Written(kRootConfig)).find("signed_in=\"true\""), std::string::npos)
        << ReadFileText(root_.Written(kRootConfig));

    const std::vector<TrackerLine> lines = services_.TrackerLines();
    ASSERT_EQ(lines.size(), 1u) << log;
    EXPECT_EQ(lines[0].status, 200);
    EXPECT_TRUE(lines[0].checksum_valid);
    const std::map<std::string, long> events = services_.AcceptedEvents();
    for (const std::string& event : expected_events) {
      EXPECT_EQ(events.count(event) ? events.at(event) : 0, 1) << event;
    }
    EXPECT_EQ(events.count("78360"), 0u) << "no run failed";
  }

  const DebianRoot& root() const { return root_; }

 private:
  DebianRoot root_;
  EndToEndRun services_;
};

// The terminal face's whole installation on a terminal: each stage's line and the full bar, in order.
void ExpectTheWholeInstallationOnTheTerminal(const std::string& shown) {
  const std::size_t downloading = shown.find("Downloading Zelvan.Parlevox...\r\n");
  const std::size_t full_bar = shown.find("\r[" + std::string(40, '#') + "] 100%\r\n");
  const std::size_t installing = shown.find("Installing Zelvan.Parlevox...\r\n");
  const std::size_t installed = shown.find("Zelvan.Parlevox is installed.\r\n");
  ASSERT_NE(downloading, std::string::npos) << shown;
  ASSERT_NE(full_bar, std::string::npos) << shown;
  ASSERT_NE(installing, std::string::npos) << shown;
  ASSERT_NE(installed, std::string::npos) << shown;
  EXPECT_LT(downloading, full_bar);
  EXPECT_LT(full_bar, installing);
  EXPECT_LT(installing, installed);
}

// The cases that each root with GTK passes alike: one instance per root, so
// that CTest runs the roots side by side.
class DebianRootTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::string why = WhyNotHere();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(DebianRootTest, TheSilentJourneyInstallsSignsInAndSendsTheEvents) {
  RootRun run(GetParam(), {"--auto-confirm", "0"});
  const ProcessResult result = RunProcess(run.Command({"-silent", "-launchharbor"}));
  EXPECT_EQ(result.exit_code, 0) << result.err << run.RunLog();
  EXPECT_EQ(CountOf(result.out, kSignedInLine), 2u) << result.out << result.err;
  run.ExpectInstalledAndSignedIn({"78406", "78361", "78365", "78806", "78863"});
}

TEST_P(DebianRootTest, TheTerminalFaceShowsAWholeInstallation) {
  RootRun run(GetParam(), {"--auto-confirm", "0"});
  ProcessOptions options;
  options.terminal_input = true;
  const ProcessResult result = RunProcess(run.Command({}), options);
  EXPECT_EQ(result.exit_code, 0) << result.err << run.RunLog();
  ExpectTheWholeInstallationOnTheTerminal(result.err);
  run.ExpectInstalledAndSignedIn({"78253", "78365", "78806", "78863"});
}

std::string RootName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }
INSTANTIATE_TEST_SUITE_P(Debian13, DebianRootTest, ::testing::Values("debian13"), RootName);
INSTANTIATE_TEST_SUITE_P(Debian12, DebianRootTest, ::testing::Values("debian12"), RootName);

// The cases of one root: the wizard in Debian 13, the root without GTK.
class DebianRootWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyNotHere();
    if (!why.empty()) GTEST_SKIP() << why;
    display_ = std::make_unique<XvfbDisplay>();
  }

  XWindowId WaitForWindow(const std::string& title) {
    XWindowId found = 0;
    XvfbDisplay::WaitUntil(
        [&] {
          const std::vector<XWindowId> windows = display_->MappedWindows(title);
          if (!windows.empty()) found = windows.front();
          return found != 0;
        },
        seconds(60));
    return found;
  }

  std::unique_ptr<XvfbDisplay> display_;
};

// How many colours the window's picture (its part above the strip) has: a
// drawn picture thousands, an empty or black window one or two.
std::size_t PictureColours(cairo_surface_t* shot, const WindowGeometry& where) {
  std::set<int> colours;
  for (int y = where.y; y < where.y + where.height * 9 / 10; y += 2) {
    for (int x = where.x; x < where.x + where.width; x += 2) {
      const Rgb pixel = PixelAt(shot, x, y);
      colours.insert(pixel.red << 16 | pixel.green << 8 | pixel.blue);
    }
  }
  return colours.size();
}

TEST_F(DebianRootWindowTest, InDebian13TheWizardShowsItsPictureAndInstalls) {
  // A paced download, so that the window shows for a few seconds.
  RootRun run("debian13", {"--auto-confirm", "0", "--rate", "4000000"});
  ChildProcess setup(run.Command({}, display_->name()));
  const XWindowId window = WaitForWindow(kWizardWindowTitle);
  ASSERT_NE(window, 0u) << setup.Output() << run.RunLog();

  const WindowGeometry where = display_->Geometry(window);
  ScopedCairoSurface shot;
  XvfbDisplay::WaitUntil(
      [&] {
        shot.reset(display_->Screenshot());
        return PictureColours(shot.get(), where) > 200;
      },
      seconds(30));
  const std::string artifacts = std::string(PARLEVOX_BINARY_DIR) + "/test-artifacts";
  fs::create_directories(artifacts);
  ScopedCairoSurface window_shot(
      cairo_surface_create_for_rectangle(shot.get(), where.x, where.y, where.width, where.height));
  EXPECT_EQ(cairo_surface_write_to_png(window_shot.get(), (artifacts + "/wizard-debian13.png").c_str()),
            CAIRO_STATUS_SUCCESS);
  EXPECT_GT(PictureColours(shot.get(), where), 200u) << "the picture is not drawn: see wizard-debian13.png";

  // The wizard closes by itself; the application, started after the installation, shows its window.
  EXPECT_TRUE(XvfbDisplay::WaitUntil([&] { return display_->MappedWindows(kWizardWindowTitle).empty(); }, seconds(60)));
  const XWindowId application = WaitForWindow(kApplicationWindowTitle);
  ASSERT_NE(application, 0u) << setup.Output() << run.RunLog();
  display_->RequestClose(application);
  const ProcessResult result = setup.Wait(seconds(60));
  EXPECT_EQ(result.exit_code, 0) << result.err << run.RunLog();
  run.ExpectInstalledAndSignedIn({"78253", "78365", "78806", "78863"});
}

TEST_F(DebianRootWindowTest, InDebian12WithoutGtkTheTerminalFaceTakesOverAndTheLogSaysWhy) {
  RootRun run("debian12-nogtk", {"--auto-confirm", "0"});
  ProcessOptions options;
  options.terminal_input = true;
  const ProcessResult result = RunProcess(run.Command({}, display_->name()), options);
  EXPECT_EQ(result.exit_code, 0) << result.err << run.RunLog();
  ExpectTheWholeInstallationOnTheTerminal(result.err);
  // The log's line on the wizard says why: GTK's library is not there to load the window module.
  const std::string log = run.RunLog();
  const std::size_t why = log.find("RunWizard: the window system cannot be loaded [");
  ASSERT_NE(why, std::string::npos) << log;
  const std::string line = log.substr(why, log.find('\n', why) - why);
  EXPECT_NE(line.find("libgtk-3.so.0"), std::string::npos) << line;
  EXPECT_NE(line.find("; the installation is shown on the terminal"), std::string::npos) << line;
  run.ExpectInstalledAndSignedIn({"78253", "78365", "78806", "78863"});
}

}  // namespace
}  // namespace parlevox::testing
