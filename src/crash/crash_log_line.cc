/*
 * Writes a single log line from buffers of fixed size. Prepare has to come first: it stores the
 * path and readies the local time that Write asks for.
 */
#include "crash/crash_log_line.h"

#include "platform/clock.h"
#include "platform/crash_file.h"

namespace parlevox {

void CrashLogLine::Prepare(const std::string& log_path) {
  path_.Clear();
  path_.Append(log_path);
  if (path_.cut()) path_.Clear();
  PrepareSignalSafeLocalTime();
}

bool CrashLogLine::Write(std::string_view text) const {
  if (path_.empty()) return false;
  const LocalTime now = SignalSafeLocalTime();
  // The prefix the run log gives every line: "%04d-%02d-%02d %02d:%02d:%02d.%03d ".
  const struct {
    int value;
    int digits;
    char after;
  } parts[] = {{now.year, 4, '-'},   {now.month, 2, '-'},  {now.day, 2, ' '},        {now.hour, 2, ':'},
               {now.minute, 2, ':'}, {now.second, 2, '.'}, {now.millisecond, 3, ' '}};
  FixedText<kMaxLine> line;
  for (const auto& part : parts) {
    // Padding to the field's digits turns month 3 into "03" and millisecond 7 into "007".
    line.AppendDecimal(static_cast<std::uint64_t>(part.value), part.digits);
    line.Append(std::string_view(&part.after, 1));
  }
  line.Append(text);
  line.Append("\r\n");
  // A line over kMaxLine is dropped whole, since its line ending would be missing.
  if (line.cut()) return false;
  return AppendToFileAtOnce(path_.c_str(), line.c_str(), line.size());
}

}  // namespace parlevox
