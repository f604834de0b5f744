/*
 * Asks whether to send a problem report and, on Yes, starts a separate process for it and opens a
 * feedback link. The archive name ties the two together: it is made once here and given to both,
 * so the link refers to the archive the other process is told to send. The question blocks, while
 * the upload is left to the child.
 */
#include "report/report_prompt.h"

#include <cstring>
#include <exception>

#include "base/logging.h"
#include "base/text.h"
#include "installation/launcher.h"
#include "platform/process_launcher.h"
#include "platform/system_folders.h"
#include "platform/url_opener.h"
#include "report/archive_name.h"
#include "system/localized_text.h"
#include "telemetry/events.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox {
namespace {

constexpr int kQuestionText = 12;
constexpr int kCaptionText = 14;
constexpr int kFeedbackLink = 22;
// The closing "@" belongs to the placeholder and goes with it: "x=%{logName}@" becomes "x=" and
// the archive name.
constexpr std::string_view kLogNamePlaceholder = "%{logName}@";

void SendReport(Prompt& prompt, const std::string& program_path, const std::string& details) {
  if (prompt.ShowWithDetails(LocalizedText(kQuestionText), details, LocalizedText(kCaptionText), MessageBoxIcon::kError,
                             MessageBoxButtons::kYesNo) != MessageBoxAnswer::kYes) {
    return;
  }
  // The empty user name makes the report identity stand in for it.
  const std::string archive_name = GenerateZipName("");
  if (program_path.empty()) return;
  CountEvent(events::kReportAgreed);
  StartReportProcess(program_path, {"-nosendtelemetry", "-sendreport", archive_name});

  std::string link = LocalizedText(kFeedbackLink);
  const std::size_t placeholder = link.find(kLogNamePlaceholder);
  // A text without the placeholder is opened unchanged.
  if (placeholder != std::string::npos) link.replace(placeholder, kLogNamePlaceholder.size(), archive_name);
  OpenLink(link);
}

}  // namespace

void AskForReport(int code, Prompt& prompt, const std::string& program_path, const std::string& details) {
  LogLine("AskForReport: code = %d", code);
  try {
    SendReport(prompt, program_path, details);
  } catch (const std::exception& e) {
    // The report is an extra after something has already failed, so an exception from it ends as a
    // log line and does not disturb the caller.
    LogLine("AskForReport: failed [%s]", e.what());
  }
}

void AskForReport(int code, Prompt& prompt) { AskForReport(code, prompt, GetModulePath()); }

bool StartReportProcess(const std::string& program_path, const std::vector<std::string>& arguments) {
  LogLine("ACTION Start [%s]", LoggedCommandLine(program_path, arguments).c_str());
  // Puts the start line in the file before the child runs, even if this process ends soon after.
  FlushLog();
  SpawnOptions options;
  options.new_session = true;
  options.null_standard_io = true;
  int error = 0;
  const int pid = SpawnProcess(program_path, arguments, options, &error);
  if (pid <= 0) {
    LogLine("StartReportProcess: cannot start [%s] error [%d] [%s]", LogSafe(program_path).c_str(), error,
            std::strerror(error));
    return false;
  }
  // ProcessLauncher's Spawn takes no options, so SpawnProcess starts the child and the launcher
  // only takes over reaping it.
  SystemProcessLauncher().Detach(pid);
  return true;
}

}  // namespace parlevox
