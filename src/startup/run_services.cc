/*
 * Builds the set of system-backed pieces that RunSetup uses when its caller passes none. The
 * objects made here are function-local statics because RunServices holds plain pointers and owns
 * nothing: they must outlive the returned struct, and a second call hands out the same objects.
 */
#include "startup/run_services.h"

#include "crash/crash_handler.h"
#include "installation/launcher.h"
#include "platform/message_box.h"
#include "platform/windows_version.h"
#include "report/report_upload.h"
#include "startup/silent_setup.h"
#include "startup/system_code_exchanger.h"
#include "startup/wizard_setup.h"

namespace parlevox {
namespace {

// Report mode: the archive goes to the log server through the system's proxy settings.
class LogServerReport final : public ReportUploader {
 public:
  bool SendReportWithZipName(const std::string& archive_name) override {
    std::string result_url;
    // Qualified because the method's own name hides the namespace function of the same name. The
    // result URL is dropped; the caller learns only whether the upload succeeded.
    return parlevox::SendReportWithZipName("", archive_name, &result_url);
  }
};

}  // namespace

RunServices DefaultRunServices() {
  RunServices services;
  services.versions = &SystemWindowsVersionSource();
  services.prompt = &SystemPrompt();
  static SystemLauncher application_launcher(0);
  services.launcher = &application_launcher;
  static SystemCodeExchanger code_exchanger;
  services.exchange = &code_exchanger;
  services.install_crash_handlers = InstallCrashHandlers;
  static LogServerReport report;
  services.report = &report;
  static SilentSetupRunner silent_setup;
  services.setup = &silent_setup;
  static WizardSetupRunner wizard;
  services.wizard = &wizard;
  return services;
}

}  // namespace parlevox
