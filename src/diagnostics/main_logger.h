// The process-wide logs: the run log, set once by start-up, and the report log.
#pragma once

#include <memory>

#include "diagnostics/log_file.h"

namespace parlevox {

// The run log, or empty before start-up has set it (then nothing is logged).
std::shared_ptr<ILogger> MainLogger();
void SetMainLogger(std::shared_ptr<ILogger> logger);

// The report log (report.log in the data directory), created and flushed on first use.
std::shared_ptr<ILogger> ReportLogger();

// Writes one line to the run log when there is one.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes the run log when there is one.
void FlushLog();

}  // namespace parlevox
