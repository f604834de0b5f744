#include "diagnostics/log_file.h"

#include <cstdio>
#include <filesystem>

#include "platform/clock.h"
#include "system/text.h"

namespace parlevox {
namespace {

constexpr char kRunSeparator[] = "\r\n\r\n";
// Worst case of UTF-8 bytes for kMaxMessageUnits UTF-16 units.
constexpr std::size_t kMessageBufferBytes = Logger::kMaxMessageUnits * 3 + 1;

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
  if (!file_.Open(names_.front())) return;
  if (separate_runs && file_.Size() != 0) file_.Append(kRunSeparator);
}

void Logger::Rotate() {
  std::lock_guard guard(lock_);
  // Another process may have rotated already: then its fresh file is the
  // current one and there is nothing to rename.
  if (!file_.IsStillAt(names_.front())) {
    OpenForAppending(false);
    return;
  }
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
  WriteV(format, args);
  va_end(args);
}

void Logger::WriteV(const char* format, va_list args) {
  std::lock_guard guard(lock_);
  if (!file_.IsOpen()) return;
  if (size_limit_ != 0 && file_.Size() > size_limit_) {
    Rotate();
    if (!file_.IsOpen()) return;
  }

  const LocalTime now = CurrentLocalTime();
  char prefix[512] = {};
  std::snprintf(prefix, sizeof(prefix), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", now.year, now.month, now.day, now.hour,
                now.minute, now.second, now.millisecond);

  char message[kMessageBufferBytes];
  const int length = std::vsnprintf(message, sizeof(message), format, args);
  std::string line(prefix);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof(message) ||
      Utf16Length(std::string_view(message, static_cast<std::size_t>(length))) > kMaxMessageUnits) {
    line += kTooBigText;
  } else {
    line += SanitizeUtf8(std::string_view(message, static_cast<std::size_t>(length)));
    line += "\r\n";
  }
  // Prefix and text in one append, so no other process's line can come between.
  file_.Append(line);
}

void Logger::Flush() { file_.Flush(); }

}  // namespace parlevox
