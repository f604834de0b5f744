// The report log (report.log in the data directory), kept beside the run log
// for the report archive.
#pragma once

#include <memory>

#include "base/logging.h"
#include "installation/failure_cause.h"

namespace parlevox {

// Created and flushed on first use; null when the data directory is unknown.
std::shared_ptr<LogSink> ReportLogger();

// Writes "SetupManager: installation failed: <cause>" to the report log, so
// that a report sent after a failed installation says why it failed.
void ReportFailedInstallation(const FailureCause& cause);

// Makes ReportLogger() return the given sink (null: the process's own again);
// for tests, whose data directory changes between cases.
void SetReportLoggerForTesting(std::shared_ptr<LogSink> logger);

}  // namespace parlevox
