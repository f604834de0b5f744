/*
 * Turns a command line into one run and its exit code. RunSetup installs the crash handlers and
 * records the parent browser, then RunParsedSetup parses the arguments, checks the system,
 * dispatches the parsed options and enters the mode that ChooseRunMode picks. The parser writes
 * into a local RunOptions through a pointer, so both live in the same scope. An exception from
 * RunParsedSetup ends as exit code 1.
 */
#include "startup/run_setup.h"

#include "base/logging.h"
#include "crash/report_mode.h"
#include "handoff/embedded_install_info.h"
#include "installation/launcher.h"
#include "startup/environment_checks.h"
#include "startup/handoff_modes.h"
#include "startup/install_mode.h"
#include "startup/parent_browser.h"
#include "startup/refusal_messages.h"
#include "startup/run_options.h"
#include "telemetry/events.h"
#include "telemetry/installation_id.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox {
namespace {

std::uint32_t RunReportMode(const std::string& archive_name, const RunServices& services) {
  // The process is marked before the upload starts, so code that asks IsReportMode during it sees
  // the mark.
  MarkReportMode();
  return services.report->SendReportWithZipName(archive_name) ? 0 : 1;
}

std::uint32_t RunParsedSetup(const std::vector<std::string>& arguments, bool* no_send_telemetry,
                             const RunServices& services) {
  RunOptions options;
  CommandLineParser parser;
  parser.SetErrorCallback([](const std::string&) {});  // a bad command line is never reported
  RegisterRunOptions(parser, &options,
                     [&services](const std::string& archive_name) { return RunReportMode(archive_name, services); });
  // The telemetry choice is copied out straight after parsing, so the caller has it even when a
  // later step returns early or throws.
  parser.Parse(arguments);
  *no_send_telemetry = options.nosendtelemetry;

  if (!IsWindows7Crypt32Current(*services.versions)) {
    if (!options.silent) ShowOutdatedWindows7Message(*services.prompt);
    return 1;
  }
  // A size of 1 means the program path alone, a start without options.
  if (arguments.size() == 1) {
    EmbeddedInstallInfo info;
    if (ReadEmbeddedInstallInfo(&info) && !info.key.empty()) CountEvent(events::kStartedWithStampedKey);
  }

  // The dispatch result is the exit code only when the parser asks to exit; otherwise it is
  // dropped and a run mode follows.
  const std::uint32_t dispatched = parser.Dispatch();
  if (parser.exit_after_dispatch()) return dispatched;
  // An iid from the command line wins; the stored one is fetched only when none was given.
  if (options.iid.empty()) options.iid = GetInstallationId();

  switch (ChooseRunMode(options)) {
    case RunMode::kPostInstall:
      return RunPostInstallMode(options, services);
    case RunMode::kTokenHandover:
      return RunTokenHandoverMode(options, services);
    case RunMode::kSilentInstall:
    case RunMode::kWizardInstall:
      return RunInstallMode(options, arguments, services);
  }
  return 1;
}

}  // namespace

std::uint32_t RunSetup(const std::vector<std::string>& arguments, bool* no_send_telemetry,
                       const RunServices& services) {
  if (services.install_crash_handlers) services.install_crash_handlers();
  RecordParentBrowser();
  try {
    return RunParsedSetup(arguments, no_send_telemetry, services);
  } catch (const LauncherException&) {
    // Only a launcher failure is counted as a failed installation; other exceptions are just
    // logged.
    CountEvent(events::kInstallFailed);
    LogLine("RunSetup exception: LauncherException");
  } catch (...) {
    LogLine("RunSetup exception: other exception");
  }
  return 1;
}

std::uint32_t RunSetup(const std::vector<std::string>& arguments, bool* no_send_telemetry) {
  return RunSetup(arguments, no_send_telemetry, DefaultRunServices());
}

}  // namespace parlevox
