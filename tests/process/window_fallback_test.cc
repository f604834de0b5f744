// The built program where its window cannot be had the usual way, made so as
// it happens on users' machines (as root, in namespaces of the test's own):
// a kernel that refuses executable memory files (vm.memfd_noexec, which is a
// PID namespace's setting) and a system without GTK (libgtk-3.so.0 whited
// out by an overlay in a mount namespace), under a private Xvfb display.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/installation_environment.h"
#include "support/process_runner.h"
#include "support/xvfb_display.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kFallbackWindowTitle[] = "Zelvan.Parlevox installation wizard";
constexpr char kGtkMissingReason[] =
    "the window system cannot be loaded [libgtk-3.so.0: cannot open shared object file";
constexpr char kInstalledLine[] = "Zelvan.Parlevox is installed.";

// The file the loader found GTK in for this test program, which links it.
fs::path GtkLibrary() {
  void* gtk = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD);
  link_map* map = nullptr;
  if (gtk == nullptr || ::dlinfo(gtk, RTLD_DI_LINKMAP, &map) != 0) return {};
  return map->l_name;
}

// Names of the module's private files left in the folder.
std::vector<std::string> ModuleFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.rfind("ParlevoxSetup-window", 0) == 0) names.push_back(name);
  }
  return names;
}

class WindowFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a PID or mount namespace of the test's own";
    display_ = std::make_unique<XvfbDisplay>();
    installation_.environment()["DISPLAY"] = display_->name();
    installation_.environment()["ASAN_OPTIONS"] = "detect_leaks=0";
    installation_.environment()["LANGUAGE"] = "en";
    scratch_ = installation_.home().root() + "/overlay";
    fs::create_directories(scratch_);
  }

  // The command in a mount namespace where GTK's folder is an overlay without
  // libgtk-3.so.0, with PATH set to path.
  std::vector<std::string> WithoutGtk(const std::string& path) {
    const fs::path gtk = GtkLibrary();
    if (gtk.empty()) throw std::runtime_error("this test program has no libgtk-3.so.0 loaded");
    static const char kScript[] = R"(set -e
PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t tmpfs none "$1"
mkdir "$1/upper" "$1/work"
mknod "$1/upper/$3" c 0 0
mount -t overlay overlay -o "lowerdir=$2,upperdir=$1/upper,workdir=$1/work" "$2"
PATH=$4
shift 4
exec "$@")";
    return {"/usr/bin/unshare", "--mount", "/bin/sh", "-c", kScript, "sh", scratch_, fs::canonical(gtk.parent_path()),
            gtk.filename(),     path};
  }

  void Start(std::vector<std::string> command, const std::vector<std::string>& options, bool terminal) {
    command.push_back(BuiltProgram("ParlevoxSetup"));
    command.insert(command.end(), options.begin(), options.end());
    ProcessOptions process;
    process.environment = installation_.environment();
    process.unset = {"WAYLAND_DISPLAY", "PARLEVOX_SETUP_IN_TERMINAL"};
    process.terminal_input = terminal;
    setup_ = std::make_unique<ChildProcess>(command, process);
  }

  std::string Log() { return ReadFileText(installation_.home().log_path()); }

  std::unique_ptr<XvfbDisplay> display_;
  InstallationEnvironment installation_;
  std::string scratch_;
  std::unique_ptr<ChildProcess> setup_;
};

TEST_F(WindowFallbackTest, AKernelThatRefusesExecutableMemoryFilesGetsTheModuleFromAPrivateFile) {
  const std::string setting = "/proc/sys/vm/memfd_noexec";
  if (!fs::exists(setting)) GTEST_SKIP() << "this kernel has no vm.memfd_noexec";
  const std::string machine_value = ReadFileText(setting);
  const std::string runtime = installation_.home().runtime_dir();
  const std::string cache_runtime = installation_.home().cache_home() + "/Zelvan/runtime";
  const struct {
    const char* name;
    bool runtime_noexec;   // the runtime folder a mount where nothing may run
    bool runtime_foreign;  // another user's, as su leaves XDG_RUNTIME_DIR
    std::string loaded_from;
    std::string refusal;  // the log's reason for not using the runtime folder
  } cases[] = {
      {"the runtime folder", false, false, runtime, ""},
      {"the runtime folder mounted noexec", true, false, cache_runtime,
       "WindowSystem: cannot map executable the module's private file [" + runtime + "/ParlevoxSetup-window-"},
      {"another user's runtime folder", false, true, cache_runtime,
       "WindowSystem: the folder for the module's private file [" + runtime + "] belongs to another user"},
  };
  // The setting in a PID namespace of its own, whose first process the shell stays.
  static const char kScript[] = R"(echo 2 > /proc/sys/vm/memfd_noexec
if [ -n "$1" ]; then mount -t tmpfs -o noexec,mode=0700 none "$1"; fi
shift
"$@")";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t log_start = Log().size();
    if (c.runtime_foreign) {
      ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
    }
    installation_.ServeSlowly(3s);
    Start({"/usr/bin/unshare", "--pid", "--fork", "--mount", "/bin/sh", "-ec", kScript, "sh",
           c.runtime_noexec ? runtime : ""},
          {}, /*terminal=*/false);
    const bool shown = XvfbDisplay::WaitUntil([&] { return display_->MappedWindows(kFallbackWindowTitle).size() == 1; },
                                              std::chrono::seconds(60));
    ASSERT_TRUE(shown) << setup_->Output() << Log();
    EXPECT_EQ(ModuleFilesIn(c.loaded_from), std::vector<std::string>{}) << "removed before the window showed";

    const ProcessResult result = setup_->Wait(120s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string log = Log().substr(log_start);
    EXPECT_NE(log.find("WindowSystem: cannot make the module's memory file [Permission denied"), std::string::npos)
        << log;
    if (!c.refusal.empty()) {
      EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
    }
    EXPECT_NE(log.find("WindowSystem: the module is loaded from a private file, removed once loaded [" + c.loaded_from +
                       "/ParlevoxSetup-window-"),
              std::string::npos)
        << log;
    EXPECT_EQ(ModuleFilesIn(c.loaded_from), std::vector<std::string>{});
  }
  EXPECT_EQ(installation_.InstallerRuns().size(), std::size(cases));
  EXPECT_EQ(ReadFileText(setting), machine_value) << "the machine's own setting";
}

TEST_F(WindowFallbackTest, WithoutGtkTheTerminalFaceInstallsAndTheLogSaysWhy) {
  installation_.server().ServeFile(installation_.installer());
  Start(WithoutGtk(std::getenv("PATH")), {"-nosendtelemetry"}, /*terminal=*/true);
  const ProcessResult result = setup_->Wait(120s);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find(kInstalledLine), std::string::npos) << result.err;
  EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
  const std::string log = Log();
  EXPECT_NE(log.find("RunWizard: " + std::string(kGtkMissingReason)), std::string::npos) << log;
  EXPECT_NE(log.find("]; the installation is shown on the terminal"), std::string::npos) << log;
  EXPECT_EQ(log.find("private file"), std::string::npos) << "a missing library is not the memory file's fault";
}

// Started from a file manager: a display, no GTK, and neither standard input
// nor standard error a terminal.
TEST_F(WindowFallbackTest, WithoutGtkOrATerminalTheProgramOpensItselfInATerminalEmulator) {
  struct Case {
    const char* emulator;  // the fake one on PATH; null: none
    std::vector<std::string> before_program;
  };
  const Case cases[] = {{"xdg-terminal-exec", {}}, {"gnome-terminal", {"--"}}, {nullptr, {}}};
  const std::vector<std::string> options = {"-nosendtelemetry", "-iid", "two words"};
  const std::string program = fs::canonical(BuiltProgram("ParlevoxSetup"));
  installation_.server().ServeFile(installation_.installer());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emulator != nullptr ? c.emulator : "none");
    const std::string bin = installation_.home().root() + "/bin";
    const std::string record = installation_.home().root() + "/emulator.record";
    fs::remove_all(bin);
    fs::remove(record);
    fs::create_directories(bin);
    if (c.emulator != nullptr) {
      // Records how it was asked, then runs the program, once only: a second
      // start would be a run that opened itself again.
      const std::string script = "#!/bin/sh\nif [ -e '" + record + "' ]; then echo again >> '" + record +
                                 "'; exit 1; fi\nprintf '%s\\n' \"$@\" > '" + record + "'\nshift " +
                                 std::to_string(c.before_program.size()) + "\nexec \"$@\"\n";
      WriteFileText(bin + "/" + c.emulator, script);
      fs::permissions(bin + "/" + c.emulator, fs::perms::owner_all);
    }
    const std::size_t installs_before = installation_.InstallerRuns().size();
    Start(WithoutGtk(bin), options, /*terminal=*/false);
    // The run in the emulator holds this run's output until it ends.
    ASSERT_TRUE(setup_->WaitForOutputEnd(120s)) << setup_->Output();
    const ProcessResult result = setup_->Wait(10s);
    const std::string log = Log();
    if (c.emulator == nullptr) {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_NE(result.err.find("ParlevoxSetup: the installation cannot be shown: " + std::string(kGtkMissingReason)),
                std::string::npos)
          << result.err;
      EXPECT_NE(log.find("and there is no terminal; no terminal emulator can be started [xdg-terminal-exec, "),
                std::string::npos)
          << log;
      EXPECT_EQ(installation_.InstallerRuns().size(), installs_before);
      continue;
    }
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> expected = c.before_program;
    expected.push_back(program);
    expected.insert(expected.end(), options.begin(), options.end());
    std::string expected_record;
    for (const std::string& argument : expected) expected_record += argument + "\n";
    EXPECT_EQ(ReadFileText(record), expected_record) << "the same options, and never opened again";
    EXPECT_NE(result.err.find(kInstalledLine), std::string::npos) << result.err;
    EXPECT_EQ(installation_.InstallerRuns().size(), installs_before + 1);
    EXPECT_NE(log.find("RunWizard: " + std::string(kGtkMissingReason)), std::string::npos) << log;
    EXPECT_NE(log.find("] and there is no terminal; the installation goes on in a terminal emulator, this run ends [" +
                       std::string(c.emulator) + " "),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace parlevox::testing
