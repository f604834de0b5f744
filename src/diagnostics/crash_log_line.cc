/*
 * Formats one log line in a fixed-size buffer and appends it to a file in a single call. Prepare
 * has to run first: it stores the path and readies the local time that Write then reads.
 */
#include "diagnostics/crash_log_line.h"

#include "platform/clock.h"
#include "platform/crash_file.h"

namespace parlevox {

void CrashLogLine::Prepare(const std::string& log_path) {
  path_.Clear();
  path_.Append(log_path);
  // A cut path would name another file, so it is dropped, and Write then returns false.
  if (path_.cut()) path_.Clear();
  PrepareSignalSafeLocalTime();
}

bool CrashLogLine::Write(std::string_view text) const {
  if (path_.empty()) return false;
  const LocalTime now = SignalSafeLocalTime();
  // The prefix the run log gives every line: "%04d-%02d-%02d %02d:%02d:%02d.%03d ".
  FixedText<kMaxLine> line;
  line.AppendDecimal(static_cast<std::uint64_t>(now.year), 4);
  line.Append("-");
  line.AppendDecimal(static_cast<std::uint64_t>(now.month), 2);
  line.Append("-");
  line.AppendDecimal(static_cast<std::uint64_t>(now.day), 2);
  line.Append(" ");
  line.AppendDecimal(static_cast<std::uint64_t>(now.hour), 2);
  line.Append(":");
  line.AppendDecimal(static_cast<std::uint64_t>(now.minute), 2);
  line.Append(":");
  line.AppendDecimal(static_cast<std::uint64_t>(now.second), 2);
  line.Append(".");
  line.AppendDecimal(static_cast<std::uint64_t>(now.millisecond), 3);
  line.Append(" ");
  line.Append(text);
  line.Append("\r\n");
  // A text too long for the buffer is not written at all, rather than without its line end.
  if (line.cut()) return false;
  return AppendToFileAtOnce(path_.c_str(), line.c_str(), line.size());
}

}  // namespace parlevox
