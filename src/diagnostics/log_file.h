// The run log and the report log: a current file and one previous generation,
// bounded in size, shared by threads and processes.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/append_file.h"

namespace parlevox {

class ILogger {
 public:
  virtual ~ILogger() = default;
  // Formats printf-style and appends one line; never fails to the caller.
  virtual void Write(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void WriteV(const char* format, va_list args) = 0;
  // Pushes what was written to the storage device.
  virtual void Flush() = 0;
};

class Logger final : public ILogger {
 public:
  static constexpr std::uint32_t kSizeLimit = 2u * 1024u * 1024u;
  // Longest message in UTF-16 units; longer ones are replaced by kTooBigText.
  static constexpr std::size_t kMaxMessageUnits = 8191;
  static constexpr char kTooBigText[] = "Can't write to log. Too big string.\n";

  // base_path has no extension: the files are base.log and base-1.log. A file
  // that cannot be opened leaves a logger that writes nothing.
  explicit Logger(const std::string& base_path, std::uint32_t size_limit = kSizeLimit);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger() override;

  void Write(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void WriteV(const char* format, va_list args) override;
  void Flush() override;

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
