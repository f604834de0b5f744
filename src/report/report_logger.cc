/*
 * Hands out one report log shared by the whole process, opened on the first call that needs it. A
 * sink set for testing is looked for first on every call, so it takes effect even after the real
 * log exists.
 */
#include "report/report_logger.h"

#include <mutex>

#include "log/log_file.h"
#include "system/folders.h"

namespace parlevox {
namespace {

std::mutex& ReplacementLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<LogSink>& Replacement() {
  static std::shared_ptr<LogSink> logger;
  return logger;
}

}  // namespace

std::shared_ptr<LogSink> ReportLogger() {
  {
    // The lock guards only the replacement; the language already makes the static's initialisation
    // below thread-safe.
    std::lock_guard guard(ReplacementLock());
    if (Replacement()) return Replacement();
  }
  static const std::shared_ptr<LogSink> logger = []() -> std::shared_ptr<LogSink> {
    const std::string directory = DataDirectory();
    // This null is kept as well: the directory is not looked up again later in the process.
    if (directory.empty()) return nullptr;
    auto created = std::make_shared<Logger>(directory + "report");
    created->Flush();
    return created;
  }();
  return logger;
}

void ReportFailedInstallation(const FailureCause& cause) {
  const std::shared_ptr<LogSink> logger = ReportLogger();
  LogTo(logger.get(), "SetupManager: installation failed: %s", DescribeFailure(cause).c_str());
  if (logger) logger->Flush();
}

void SetReportLoggerForTesting(std::shared_ptr<LogSink> logger) {
  std::lock_guard guard(ReplacementLock());
  Replacement() = std::move(logger);
}

}  // namespace parlevox
