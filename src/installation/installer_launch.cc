// SetupManager::LaunchInstaller: starts the product installer and judges the
// installation by its exit code.
#include "base/logging.h"
#include "base/system_error_text.h"
#include "base/text.h"
#include "installation/launcher.h"
#include "installation/setup_manager.h"
#include "telemetry/events.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox {
namespace {

constexpr std::uint32_t kInstallFailedCode2 = 2;

}  // namespace

// The order is fixed: "-install", the process id as text, then the user text. Two values precede
// the user text, so AddUserText records position 2, and the logged command line quotes that one.
// Forwarded options come last, split at blanks.
LaunchArguments InstallerArguments(const SetupParameters& parameters, bool silent) {
  LaunchArguments arguments = {"-install", std::to_string(parameters.user_pid)};
  arguments.AddUserText(parameters.user_pid_text);
  arguments.Add("-disablestartprogram");
  if (silent) arguments.Add("-silent");
  if (parameters.upgrade) arguments.Add("-upgrade");
  for (std::string& option : SplitAndTrim(parameters.forwarded_options, ' ')) arguments.Add(std::move(option));
  return arguments;
}

bool SetupManager::LaunchInstaller() {
  control_.WaitAtGate();
  CountEvent(events::kInstallerLaunchStarted);
  StateChanged(SetupState::kInstalling);
  Progress(-1);
  // The launcher gets user id 0 because the installer runs with this program's own rights; the
  // desktop user's id reaches it only as an argument.
  SystemLauncher launcher(0, *services_.processes, *services_.desktop, services_.module_path);
  // The verified download becomes executable for its owner only, right before it starts.
  int error = 0;
  if (!params_.use_local_installer && !installer_.MakeOwnerExecutable(&error)) {
    LogLine("LaunchInstaller: cannot make [%s] executable [%s]", installer_.path().c_str(),
            SystemErrorText(error).c_str());
  }
  // A start that fails throws LauncherException, which Install reports as an unexpected error; the
  // code below sees only exit codes of a process that ran.
  const std::uint32_t exit_code = launcher.StartFile(installer_, InstallerArguments(params_, silent_), kLaunchWait);
  if (exit_code == 0) return true;
  LogLine("LaunchInstaller() failed with error code: %d", static_cast<int>(exit_code));
  FailureCause cause;
  cause.kind = launcher.last_signal() != 0 ? FailureKind::kInstallerSignal : FailureKind::kInstallerExited;
  // The signal takes precedence over the exit code. The cast turns 0xFFFFFFFF back into -1 for the
  // cause.
  cause.number = launcher.last_signal() != 0 ? launcher.last_signal() : static_cast<int>(exit_code);
  Fail(exit_code == kInstallFailedCode2 ? SetupError::kInstallFailedCode2 : SetupError::kInstallFailed, cause);
  return false;
}

}  // namespace parlevox
