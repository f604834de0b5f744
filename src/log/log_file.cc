#include "log/log_file.h"

#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/file_lock.h"

namespace parlevox {
namespace {

constexpr char kRunSeparator[] = "\r\n\r\n";

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

Logger::Logger(const std::string& base_path, std::uint32_t size_limit) : size_limit_(size_limit) {
  names_.push_back(base_path + ".log");
  names_.push_back(base_path + "-1.log");
  for (const std::string& name : names_) {
    std::error_code error;
    const auto size = std::filesystem::file_size(name, error);
    if (!error && size_limit_ != 0 && size > 2ull * size_limit_) std::filesystem::remove(name, error);
  }
  OpenForAppending(true);
}

Logger::~Logger() { Flush(); }

void Logger::OpenForAppending(bool separate_runs) {
  file_.Close();
  std::string why;
  if (!file_.Open(names_.front(), &why)) {
    std::fprintf(stderr, "Logger: the log file cannot be used; nothing is logged to it [%s] [%s]\n",
                 LogSafe(names_.front()).c_str(), why.c_str());
    return;
  }
  if (separate_runs && file_.Size() != 0) file_.Append(kRunSeparator);
}

void Logger::Rotate() {
  std::lock_guard guard(lock_);
  // Processes sharing the log rotate one at a time: checking that the name
  // still holds our file and renaming it must not interleave with another's.
  // The lock is only tried, never waited for under the logger's lock: while
  // another process holds it, every thread's lines go on into the current
  // file, a little past the limit, and the next line tries again.
  FileLock rotation;
  const bool locked = rotation.TryAcquire(names_.front() + ".lock");
  // Another process has rotated already: its fresh file is the current one
  // and there is nothing to rename.
  if (!file_.IsStillAt(names_.front())) {
    OpenForAppending(false);
    return;
  }
  if (!locked) return;
  file_.Close();
  std::error_code error;
  if (IsRegularFile(names_.back())) std::filesystem::remove(names_.back(), error);
  bool renamed = true;
  for (std::size_t i = names_.size() - 1; i > 0; --i) {
    std::filesystem::rename(names_[i - 1], names_[i], error);
    renamed = renamed && !error;
  }
  // After a failed rename the old file keeps growing, after the separator.
  OpenForAppending(!renamed);
}

void Logger::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogToV(this, format, args);
  va_end(args);
}

void Logger::Append(std::string_view line) {
  std::lock_guard guard(lock_);
  if (!file_.IsOpen()) return;
  if (size_limit_ != 0 && file_.Size() > size_limit_) {
    Rotate();
    if (!file_.IsOpen()) return;
  }
  const LocalTime now = CurrentLocalTime();
  std::string text = StringPrintf("%04d-%02d-%02d %02d:%02d:%02d.%03d ", now.year, now.month, now.day, now.hour,
                                  now.minute, now.second, now.millisecond);
  text += line;
  // Prefix and text in one append, so no other process's line can come between.
  file_.Append(text);
}

void Logger::Flush() { file_.Flush(); }

}  // namespace parlevox
