// A run-log line written from a signal handler: the run log's own time prefix
// and line ending, in a single write to the log's current file.
#pragma once

#include <string>
#include <string_view>

#include "crash/fixed_text.h"

namespace parlevox {

class CrashLogLine {
 public:
  static constexpr std::size_t kMaxPath = 4096;
  static constexpr std::size_t kMaxLine = 1024;

  // The run log's current file; empty when there is no run log.
  void Prepare(const std::string& log_path);

  // Appends "<local time> <text>\r\n"; the file is opened by its path now, so
  // the line lands in the current file even after a rotation. The text must
  // be a fixed message (it is not escaped). False when nothing was written.
  // Async-signal-safe.
  bool Write(std::string_view text) const;

 private:
  FixedText<kMaxPath> path_;
};

}  // namespace parlevox
