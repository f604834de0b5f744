// Asking the user to send a problem report after a failed installation or a
// crash, and starting the report process when the answer is Yes.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace parlevox {

// The reason given by a crash; the wizard passes its setup error instead.
inline constexpr int kReportCodeCrash = 2;

// Logs the code, asks through prompt (texts 12 and 14, Yes and No, error
// icon) and on Yes names the archive, counts event 78330, starts program_path
// with "-nosendtelemetry -sendreport <archive>" without waiting for it, and
// opens the feedback link with the archive's name through the redirect.
// Nothing is started or opened when program_path is empty. Never throws and
// never waits for the upload. Call it where the prompt may be used.
// details (what went wrong, when known) are shown under the question.
void AskForReport(int code, Prompt& prompt, const std::string& program_path, const std::string& details = {});
// The same with this program's own executable.
void AskForReport(int code, Prompt& prompt);

// Starts the program with the arguments, in a session of its own and without
// our standard streams, so that it outlives this process; logs
// "ACTION Start [...]" and flushes the run log first. Whether it was started;
// a failure is logged.
bool StartReportProcess(const std::string& program_path, const std::vector<std::string>& arguments);

}  // namespace parlevox
