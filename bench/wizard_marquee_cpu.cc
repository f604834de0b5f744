// CPU time of the whole program while its wizard window shows the marquee
// for 10 seconds under Xvfb (the stand-in installer is held running), as a
// share of one core. The goal is at most 3 %. Measured again with the
// desktop's animations off (gtk-enable-animations), where the strip shows a
// still busy pattern: the program should use less.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "compare_timing.h"
#include "support/child_process.h"
#include "support/installation_environment.h"
#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/xvfb_display.h"

namespace parlevox::bench {
namespace {

using namespace std::chrono_literals;
constexpr auto kMeasured = 10s;
constexpr double kGoalPercent = 3.0;

// User plus system time of a process so far, in clock ticks.
long CpuTicks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t after_name = text.rfind(')');
  if (after_name == std::string::npos) throw std::runtime_error("cannot read /proc/" + std::to_string(pid));
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stol(field);
    if (index == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// The program's share of one core while the installer runs, in percent.
double MarqueePercent(bool animations) {
  testing::XvfbDisplay display;
  testing::InstallationEnvironment installation;
  const std::string settings = installation.home().config_home() + "/gtk-3.0";
  std::filesystem::create_directories(settings);
  testing::WriteFileText(settings + "/settings.ini",
                         std::string("[Settings]\ngtk-enable-animations=") + (animations ? "true" : "false") + "\n");
  installation.server().ServeFile(installation.installer());
  installation.HoldInstaller();
  installation.environment()["DISPLAY"] = display.name();
  testing::ProcessOptions options;
  options.environment = installation.environment();
  options.unset = {"WAYLAND_DISPLAY"};
  testing::ChildProcess setup({testing::BuiltProgram("ParlevoxSetup")}, options);
  if (testing::WaitForStandinRuns(installation.environment()["STANDIN_INSTALLER_RECORD"], 1).size() != 1) {
    throw std::runtime_error("the installer did not start: " + setup.Output());
  }
  std::this_thread::sleep_for(500ms);  // the marquee is on once the installer runs

  const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const long before = CpuTicks(setup.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasured);
  const long after = CpuTicks(setup.pid());
  const double elapsed = Seconds(std::chrono::steady_clock::now() - start);

  installation.ReleaseInstaller();
  const testing::ProcessResult result = setup.Wait(60s);
  if (result.exit_code != 0) throw std::runtime_error("the installation failed: " + result.err);
  return 100.0 * (after - before) / ticks_per_second / elapsed;
}

int Run() {
  const double moving = MarqueePercent(true);
  std::printf("%-28s %6.2f %% of one core over %.0f s (goal at most %.0f %%): %s\n", "marquee CPU time", moving,
              std::chrono::duration<double>(kMeasured).count(), kGoalPercent,
              moving <= kGoalPercent ? "met" : "NOT MET");
  const double still = MarqueePercent(false);
  std::printf("%-28s %6.2f %% of one core over %.0f s (less than with the marquee): %s\n",
              "still busy pattern CPU time", still, std::chrono::duration<double>(kMeasured).count(),
              still < moving ? "met" : "NOT MET");
  return 0;
}

}  // namespace
}  // namespace parlevox::bench

int main() { return parlevox::bench::RunComparison("wizard_marquee_cpu", parlevox::bench::Run); }
