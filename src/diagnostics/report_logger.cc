/*
 * Creates the report log once and shares it with later callers.
 */
#include "diagnostics/report_logger.h"

#include "diagnostics/log_file.h"
#include "system/folders.h"

namespace parlevox {

std::shared_ptr<LogSink> ReportLogger() {
  static const std::shared_ptr<LogSink> logger = []() -> std::shared_ptr<LogSink> {
    const std::string directory = DataDirectory();
    // A null result is kept too, so later calls do not look for the directory again.
    if (directory.empty()) return nullptr;
    auto created = std::make_shared<Logger>(directory + "report");
    created->Flush();
    return created;
  }();
  return logger;
}

}  // namespace parlevox
