// The process a crash starts to ask whether a report may be sent: the crashed
// program again, with no arguments and this variable set to the report code
// of a crash, so that the command-line syntax stays as it is.
#pragma once

#include <cstddef>

namespace parlevox {

inline constexpr char kCrashPromptVariable[] = "PARLEVOX_REPORT_PROMPT";
inline constexpr char kCrashPromptValue[] = "2";

// Whether this process was started by a crash to ask the report question:
// the variable holds the crash value and there are no arguments besides the
// program path (argument_count does not count the path). With arguments the
// variable is ignored and the run goes on as its command line says. The
// first call removes the variable from the environment, so that no process
// started from here inherits it, whatever the answer. Call it early, before
// other threads start.
bool IsCrashPromptRun(std::size_t argument_count);

}  // namespace parlevox
