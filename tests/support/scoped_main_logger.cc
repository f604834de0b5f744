/*
 * Saves the current main logger in the initialiser list, before the constructor body replaces it,
 * so nested objects must end in reverse order.
 */
#include "support/scoped_main_logger.h"

#include <utility>

namespace parlevox::testing {

ScopedMainLogger::ScopedMainLogger(std::shared_ptr<LogSink> logger) : logger_(std::move(logger)), saved_(MainLogger()) {
  SetMainLogger(logger_);
}

ScopedMainLogger::~ScopedMainLogger() { SetMainLogger(saved_); }

}  // namespace parlevox::testing
