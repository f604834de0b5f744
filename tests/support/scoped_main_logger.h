// Makes a logger the run logger (SetMainLogger) for the life of the object
// and puts the earlier one back afterwards.
//
//   ScopedMainLogger logger_{std::make_shared<Logger>(home_.root() + "/run")};
#pragma once

#include <memory>

#include "base/logging.h"

namespace parlevox::testing {

class ScopedMainLogger {
 public:
  explicit ScopedMainLogger(std::shared_ptr<LogSink> logger);
  ScopedMainLogger(const ScopedMainLogger&) = delete;
  ScopedMainLogger& operator=(const ScopedMainLogger&) = delete;
  ~ScopedMainLogger();

  const std::shared_ptr<LogSink>& get() const { return logger_; }

 private:
  std::shared_ptr<LogSink> logger_;
  std::shared_ptr<LogSink> saved_;
};

}  // namespace parlevox::testing
