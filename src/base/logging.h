// The logging front end: printf-style messages made safe for a line-based log
// and handed to a sink. The program installs the run log's file sink at
// start-up (SetMainLogger); before that, and in tools, nothing is logged.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace parlevox {

// Where finished lines go. Append receives the whole line text after the
// sink's own prefix, its line ending included; it never fails to the caller.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Append(std::string_view line) = 0;
  // Pushes what was written to the storage device.
  virtual void Flush() = 0;
};

// Longest message in UTF-16 units; a longer one is logged as kLogTooBigText.
inline constexpr std::size_t kMaxLogMessageUnits = 8191;
inline constexpr char kLogTooBigText[] = "Can't write to log. Too big string.\n";

// The text of one log line: the message with control characters written
// visibly (\r, \n, \t, \xNN), so that no value can start a line of its own,
// invalid UTF-8 replaced by U+FFFD, and CR LF appended; kLogTooBigText when the
// message exceeds kMaxLogMessageUnits (counted before the escapes).
std::string FormatLogLine(const char* format, va_list args);

// Writes one formatted line to the sink; nothing when sink is null.
void LogTo(LogSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogToV(LogSink* sink, const char* format, va_list args);

// The run log, or null before start-up has set it.
std::shared_ptr<LogSink> MainLogger();
void SetMainLogger(std::shared_ptr<LogSink> logger);

// Writes one line to the run log when there is one.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes the run log when there is one; done before another process starts.
void FlushLog();

}  // namespace parlevox
