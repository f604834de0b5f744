// Where a crash dump goes: "<data folder><program file name>-<build>-<seconds>.dmp",
// or "<data folder><UUID>.dmp" when the build is unknown or that name would
// be too long for a file name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crash/fixed_text.h"

namespace parlevox {

class CrashDumpPath {
 public:
  static constexpr std::size_t kMaxPath = 4096;
  static constexpr std::size_t kMaxFileName = 255;
  using Text = FixedText<kMaxPath>;

  // folder: the data folder with its trailing '/', empty when unknown (then
  // no dump is written); program_path: the program's full path; build: the
  // fourth part of its file version, nullopt when unknown; uuid: the name
  // used instead, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  void Prepare(const std::string& folder, const std::string& program_path, std::optional<int> build,
               const std::string& uuid);

  // The path for a crash at the given time, seconds since 1970 (UTC); false
  // when no dump is to be written. Async-signal-safe.
  bool Format(std::int64_t seconds, Text* path) const;
  // The path with the UUID name, for when the timed name is taken (another
  // crash in the same second); false when no dump is to be written.
  // Async-signal-safe.
  bool FormatWithUuid(Text* path) const;

 private:
  bool InFolder(std::string_view name, Text* path) const;

  FixedText<kMaxPath> folder_;
  FixedText<kMaxFileName> timed_prefix_;  // "<name>-<build>-"; empty when the UUID name is used
  FixedText<kMaxFileName> uuid_name_;     // "<uuid>.dmp"
};

}  // namespace parlevox
