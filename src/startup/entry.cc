#include "startup/entry.h"

#include <filesystem>
#include <memory>

#include "base/command_line_text.h"
#include "base/file_util.h"
#include "base/logging.h"
#include "crash/crash_handler.h"
#include "crash/crash_prompt_run.h"
#include "crash/report_mode.h"
#include "log/log_file.h"
#include "platform/message_box.h"
#include "report/report_prompt.h"
#include "startup/environment_checks.h"
#include "startup/refusal_messages.h"
#include "startup/run_setup.h"
#include "system/folders.h"
#include "system/registry.h"
#include "system/settings.h"
#include "system/system_information.h"
#include "telemetry/events.h"
#include "telemetry/os_version_event.h"
#include "telemetry/telemetry_collector.h"
#include "telemetry/telemetry_sender.h"

namespace parlevox {
namespace {

constexpr char kOldLogsRemovedValue[] = "InstallerOldLogsRemovedV2";

// Earlier versions left one log of their own; it goes once per user, before
// the run log opens the same name.
void RemoveOldLogOnce(const std::string& log_base_path) {
  std::uint32_t removed = 0;
  if (ReadProductDword(kOldLogsRemovedValue, &removed) && removed == 1) return;
  std::error_code error;
  std::filesystem::remove(log_base_path + ".log", error);
  WriteProductDword(kOldLogsRemovedValue, 1);
}

void OpenRunLog(const std::string& data_directory, const std::vector<std::string>& arguments) {
  const std::string logs = data_directory + "logs";
  CreateDirectories(logs);
  const std::string base_path = logs + "/ZelvanParlevoxSetup";
  RemoveOldLogOnce(base_path);
  SetMainLogger(std::make_shared<Logger>(base_path));
  const std::vector<std::string> options(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  const std::string command_line = MaskTokenForLog(options);
  LogLine("ZelvanParlevoxSetup (Version %d) started: [%s]", kBuildNumber, command_line.c_str());
  LogLine("OS: %s", GetOsDescription().c_str());
  GetSettings();  // read now, so that a problem with the settings file shows near the top of the log
}

// The run's events go to the tracker, or to the events file when sending is
// switched off or fails.
void EndRunTelemetry(std::uint32_t exit_code, bool no_send_telemetry, const WindowsVersionSource& versions) {
  if (no_send_telemetry) {
    TelemetryCollector::Instance().Store();
    return;
  }
  if (exit_code != 0) CountEvent(events::kRunFailed);
  if (const int os_event = GetOsVersionEvent(versions); os_event != 0) CountEvent(os_event);
  CountEvent(events::kRunEnded);
  std::string source;
  if (ReadProductString("SetupSrc", &source)) SetEventParameter("src", source);
  SendTelemetry();
}

}  // namespace

int RunEntry(const std::vector<std::string>& arguments, const WindowsVersionSource& versions) {
  if (!IsWindowsVersionAtLeast(versions, 6, 1, 0)) {
    ShowIncompatibleSystemMessage();
    return 1;
  }
  const std::string data_directory = DataDirectory();
  if (!data_directory.empty()) OpenRunLog(data_directory, arguments);
  // Started by a crash to ask for a report: never an installation. A crash of
  // this run leaves its dump but asks nothing more.
  if (IsCrashPromptRun(arguments.empty() ? 0 : arguments.size() - 1)) {
    InstallCrashHandlers();
    MarkReportMode();
    AskForReport(kReportCodeCrash, SystemPrompt());
    // Sending now could hold up the report run; the next run sends the counts.
    TelemetryCollector::Instance().Store();
    return 0;
  }

  bool no_send_telemetry = false;
  const std::uint32_t exit_code = RunSetup(arguments, &no_send_telemetry);
  EndRunTelemetry(exit_code, no_send_telemetry, versions);
  return static_cast<int>(exit_code);
}

}  // namespace parlevox
