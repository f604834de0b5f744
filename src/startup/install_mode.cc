/*
 * Runs an installation after recording its update channel in the registry. RunInstallMode stores
 * the channel, builds the setup parameters and passes them to the silent setup or to the wizard.
 * The two paths treat failures differently: exceptions from the silent setup reach the caller,
 * while the wizard path turns its own into exit code 1.
 */
#include "startup/install_mode.h"

#include "base/text.h"
#include "platform/clock.h"
#include "startup/single_instance_guard.h"
#include "system/registry.h"
#include "telemetry/events.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox {
namespace {

// The failure event depends on a nonzero result; an exception from RunSilent leaves before it is
// counted.
std::uint32_t RunSilentInstall(const RunOptions& options, const SetupParameters& parameters,
                               const RunServices& services) {
  CountEvent(events::kInstallRunStarted);
  if (options.upgrade) CountEvent(events::kUpgradeRunStarted);
  CountEvent(events::kSilentInstallRun);
  const std::uint32_t result = services.setup->RunSilent(parameters);
  if (result != 0) CountEvent(events::kInstallFailed);
  return result;
}

std::uint32_t RunWizardInstall(const RunOptions& options, const std::vector<std::string>& arguments,
                               const SetupParameters& parameters, const RunServices& services) {
  try {
    // Before the guard and the counts: the run started in the terminal
    // emulator takes both.
    const std::vector<std::string> command_options(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    // A value here means the run was moved, and that value becomes this run's result. The program
    // path is left out of the options passed on.
    if (const std::optional<std::uint32_t> moved = services.wizard->MoveToTerminalEmulator(command_options)) {
      return *moved;
    }
    CountEvent(events::kInstallRunStarted);
    if (options.upgrade) CountEvent(events::kUpgradeRunStarted);
    // The guard is local and lives until RunWizard has returned, so it covers the whole wizard.
    // When it cannot be acquired the result is 2, with the start events already counted.
    SingleInstanceGuard guard;
    if (!guard.Acquire()) return 2;
    return services.wizard->RunWizard(parameters);
  } catch (...) {
    // The wizard's own failures end the run with 1 and are not logged.
    return 1;
  }
}

}  // namespace

void RecordUpdateChannel(const std::string& channel) {
  if (channel.empty()) {
    // Without a channel, a value left by an earlier run must not remain.
    DeleteTempUpdateChannel();
    return;
  }
  WriteTempUpdateChannel(channel);
  if (channel == "browser") {
    const LocalTime today = CurrentLocalTime();
    // Month and day are padded to two digits, so month 3 is written as 03.
    WriteProductString("SetupDDate", StringPrintf("%d-%02d-%02d", today.year, today.month, today.day));
    WriteProductString("SetupSrc", "Zelvan.Browser");
    DeleteProductValue("SetupID");
  }
}

std::uint32_t RunInstallMode(const RunOptions& options, const std::vector<std::string>& arguments,
                             const RunServices& services) {
  // Recorded before the installation starts, so the values are set even if it then fails.
  RecordUpdateChannel(options.dstr);
  const SetupParameters parameters = MakeSetupParameters(options);
  return options.silent ? RunSilentInstall(options, parameters, services)
                        : RunWizardInstall(options, arguments, parameters, services);
}

}  // namespace parlevox
