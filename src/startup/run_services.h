// The pieces RunSetup drives, and the rule for reaching a service:
//
// - What belongs to one run comes through RunServices: each piece is an
//   interface, the program passes the system's (DefaultRunServices, made of
//   SystemPrompt, SystemWindowsVersionSource and the like) and tests pass
//   fakes. Every piece must be set.
// - What is process-wide has one accessor each. These have a hook for tests:
//   the settings (GetSettings / SetSettingsForTesting), the run log
//   (MainLogger / SetMainLogger), the report log (ReportLogger /
//   SetReportLoggerForTesting), the event collector
//   (TelemetryCollector::Instance / SetInstanceForTesting), the TLS verifier
//   (SslSupport::Instance, whose keys SetPinnedKeys replaces) and the test
//   switch (IsTestMode / ResetTestModeForTesting). These are fixed for the
//   process once set or first asked: the language (UiLanguage), the
//   distribution's file name (DistributionFileName), libcurl's initialisation
//   (EnsureCurlGlobalInit), the report process (IsReportMode / MarkReportMode),
//   the window system and the wizard's window (GetWindowSystem /
//   RegisterWindowSystem, RegisterWindowFace, registered by the window
//   system's part as it loads) and the crash handlers (InstallCrashHandlers).
//
// The one process-wide state without an accessor is the wizard's marquee
// step, which every progress page shares inside setup_progress_page.cc.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installation/setup_types.h"

namespace parlevox {

class Launcher;
class Prompt;
class WindowsVersionSource;

class ReportUploader {
 public:
  virtual ~ReportUploader() = default;
  // Packs and uploads the diagnostic files; true when the upload succeeded.
  virtual bool SendReportWithZipName(const std::string& archive_name) = 0;
};

class CodeExchanger {
 public:
  virtual ~CodeExchanger() = default;
  // Exchanges the one-time code for a protected token (empty on failure) and
  // sets *outcome; *outcome is left untouched when the exchange throws.
  virtual std::string ExchangeAuthorizationCode(const std::string& code, std::uint32_t* outcome) = 0;
};

class SetupRunner {
 public:
  virtual ~SetupRunner() = default;
  // Runs the setup manager on a worker thread and waits; its result.
  virtual std::uint32_t RunSilent(const SetupParameters& parameters) = 0;
};

class WizardRunner {
 public:
  virtual ~WizardRunner() = default;
  // Shows the wizard and runs its loop until it closes; the quit code.
  virtual std::uint32_t RunWizard(const SetupParameters& parameters) = 0;
  // Called first: when the installation can be shown here neither in a
  // window nor on a terminal, starts this program again with the same
  // options (without the program's path) in the desktop's terminal emulator;
  // this run's exit code then. nullopt when this run shows it.
  virtual std::optional<std::uint32_t> MoveToTerminalEmulator(const std::vector<std::string>& options) = 0;
};

struct RunServices {
  const WindowsVersionSource* versions = nullptr;
  Prompt* prompt = nullptr;
  Launcher* launcher = nullptr;  // starts the installed application (no desktop user)
  std::function<void()> install_crash_handlers;
  ReportUploader* report = nullptr;
  CodeExchanger* exchange = nullptr;
  SetupRunner* setup = nullptr;
  WizardRunner* wizard = nullptr;
};

// The pieces of this build.
RunServices DefaultRunServices();

}  // namespace parlevox
