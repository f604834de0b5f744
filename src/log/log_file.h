// The run log and the report log: a current file and one previous generation,
// bounded in size, shared by threads and processes.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"
#include "platform/append_file.h"

namespace parlevox {

// The file sink: each line gets the local-time prefix; the file is rotated
// before a line when it has grown over the size limit.
class Logger final : public LogSink {
 public:
  static constexpr std::uint32_t kSizeLimit = 2u * 1024u * 1024u;
  static constexpr std::size_t kMaxMessageUnits = kMaxLogMessageUnits;
  static constexpr const char* kTooBigText = kLogTooBigText;

  // base_path has no extension: the files are base.log and base-1.log. A file
  // that cannot be opened leaves a logger that writes nothing.
  explicit Logger(const std::string& base_path, std::uint32_t size_limit = kSizeLimit);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger() override;

  void Append(std::string_view line) override;
  void Flush() override;
  // Formats printf-style (see FormatLogLine) and appends one line.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const std::vector<std::string>& file_names() const { return names_; }

 private:
  void OpenForAppending(bool separate_runs);
  void Rotate();

  std::recursive_mutex lock_;
  AppendFile file_;
  std::vector<std::string> names_;
  const std::uint32_t size_limit_;
};

}  // namespace parlevox
