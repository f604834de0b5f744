// The pieces RunSetup drives, and the rule for reaching a service:
//
// - What belongs to one run comes through RunServices: each piece is an
//   interface, the program passes the system's (DefaultRunServices) and tests
//   pass fakes. Every piece must be set.
// - What is process-wide has one accessor each, with a hook for tests:
//   the settings (GetSettings / SetSettingsForTesting), the run log
//   (MainLogger / SetMainLogger), the event collector
//   (TelemetryCollector::Instance / SetInstanceForTesting) and the TLS
//   verifier (SslSupport::Instance / SetPinnedKeys).
//
// Nothing else is reached through a global.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
