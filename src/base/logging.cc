#include "base/logging.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "base/text.h"

namespace parlevox {
namespace {

std::mutex& HolderLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<LogSink>& Holder() {
  static std::shared_ptr<LogSink> logger;
  return logger;
}

// Worst case of UTF-8 bytes for kMaxLogMessageUnits UTF-16 units; a longer
// message is too big whatever it holds.
constexpr std::size_t kMaxMessageBytes = kMaxLogMessageUnits * 3;

}  // namespace

std::string FormatLogLine(const char* format, va_list args) {
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (length < 0 || static_cast<std::size_t>(length) > kMaxMessageBytes) return kLogTooBigText;
  std::string message;
  if (static_cast<std::size_t>(length) < sizeof(small)) {
    message.assign(small, static_cast<std::size_t>(length));
  } else {
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    message.assign(large.data(), static_cast<std::size_t>(length));
  }
  // The limit is the message's own length: an invalid byte counts as the one
  // unit of its replacement, and the escapes that make control characters
  // visible do not count.
  if (Utf16Length(message) > kMaxLogMessageUnits) return kLogTooBigText;
  std::string line = SanitizeUtf8(EscapeControlCharacters(message));
  line += "\r\n";
  return line;
}

void LogToV(LogSink* sink, const char* format, va_list args) {
  if (sink == nullptr) return;
  sink->Append(FormatLogLine(format, args));
}

void LogTo(LogSink* sink, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogToV(sink, format, args);
  va_end(args);
}

std::shared_ptr<LogSink> MainLogger() {
  std::lock_guard guard(HolderLock());
  return Holder();
}

void SetMainLogger(std::shared_ptr<LogSink> logger) {
  std::lock_guard guard(HolderLock());
  Holder() = std::move(logger);
}

void LogLine(const char* format, ...) {
  const std::shared_ptr<LogSink> logger = MainLogger();
  if (!logger) return;
  va_list args;
  va_start(args, format);
  LogToV(logger.get(), format, args);
  va_end(args);
}

void FlushLog() {
  if (const std::shared_ptr<LogSink> logger = MainLogger()) logger->Flush();
}

}  // namespace parlevox
