/*
 * Holds the shared run logger behind a mutex and creates the report logger on first use. LogLine
 * and FlushLog take their own shared_ptr through MainLogger, so the holder's lock is free again
 * before formatting or file work starts.
 */
#include "diagnostics/main_logger.h"

#include <mutex>

#include "system/folders.h"

namespace parlevox {
namespace {

std::mutex& HolderLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<ILogger>& Holder() {
  static std::shared_ptr<ILogger> logger;
  return logger;
}

}  // namespace

std::shared_ptr<ILogger> MainLogger() {
  std::lock_guard guard(HolderLock());
  return Holder();
}

void SetMainLogger(std::shared_ptr<ILogger> logger) {
  std::lock_guard guard(HolderLock());
  Holder() = std::move(logger);
}

std::shared_ptr<ILogger> ReportLogger() {
  static const std::shared_ptr<ILogger> logger = [] {
    auto created = std::make_shared<Logger>(DataDirectory() + "report");
    created->Flush();
    return created;
  }();
  return logger;
}

void LogLine(const char* format, ...) {
  // This copy keeps the logger alive while it writes, even if SetMainLogger replaces it meanwhile.
  const std::shared_ptr<ILogger> logger = MainLogger();
  if (!logger) return;
  va_list args;
  va_start(args, format);
  logger->WriteV(format, args);
  va_end(args);
}

void FlushLog() {
  if (const std::shared_ptr<ILogger> logger = MainLogger()) logger->Flush();
}

}  // namespace parlevox
