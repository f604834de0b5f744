/*
 * Builds the path of a dump in two stages. Prepare works with std::string and fills three fixed
 * buffers in advance; Format and FormatWithUuid then only join those buffers into the caller's
 * text. An empty buffer steers the later calls: without folder_ InFolder returns false, and
 * without timed_prefix_ Format turns to the UUID name.
 */
#include "crash/crash_dump_path.h"

namespace parlevox {
namespace {

constexpr char kExtension[] = ".dmp";
constexpr char kNameWithoutFile[] = "zhb";

}  // namespace

void CrashDumpPath::Prepare(const std::string& folder, const std::string& program_path, std::optional<int> build,
                            const std::string& uuid) {
  folder_.Clear();
  timed_prefix_.Clear();
  uuid_name_.Clear();
  folder_.Append(folder);
  // A folder that was cut would name a different place, so it counts as unknown.
  if (folder_.cut()) folder_.Clear();
  uuid_name_.Append(uuid);
  uuid_name_.Append(kExtension);
  if (!build) return;
  const std::size_t slash = program_path.rfind('/');
  const std::string file_name = slash == std::string::npos ? program_path : program_path.substr(slash + 1);
  timed_prefix_.Append(file_name.empty() ? kNameWithoutFile : file_name);
  timed_prefix_.Append("-");
  timed_prefix_.AppendDecimal(static_cast<std::uint64_t>(*build));
  timed_prefix_.Append("-");
  // A cut prefix could lose digits of the build, so the UUID name takes over.
  if (timed_prefix_.cut()) timed_prefix_.Clear();
}

bool CrashDumpPath::Format(std::int64_t seconds, Text* path) const {
  if (timed_prefix_.empty()) return FormatWithUuid(path);
  FixedText<kMaxFileName> name;
  name.Append(timed_prefix_.view());
  // A time before 1970 becomes 0, since AppendDecimal takes an unsigned value.
  name.AppendDecimal(seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
  name.Append(kExtension);
  if (name.cut()) return FormatWithUuid(path);
  return InFolder(name.view(), path);
}

bool CrashDumpPath::FormatWithUuid(Text* path) const { return InFolder(uuid_name_.view(), path); }

bool CrashDumpPath::InFolder(std::string_view name, Text* path) const {
  path->Clear();
  if (folder_.empty()) return false;
  path->Append(folder_.view());
  path->Append(name);
  return !path->cut();
}

}  // namespace parlevox
